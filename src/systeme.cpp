// The part of the system layer that is the same on every platform.
#include "systeme.h"

#include <cstdio>

#include "etat.h"
#include "plateforme.h"

std::atomic<int> etat{RIEN};

Ouverture OuvreSortie(Chemin programme, FILE *objet)
{
	retientInterruptions();
	Ouverture r = ouvre(programme, objet);
	relacheInterruptions();
	return r;
}

// A name that leads elsewhere by now is not to be written: the output is
// left as it is.
bool VideSortie()
{
	return present() == PRESENTE && vide();
}

Ouverture CompareSortie(const unsigned char *debut, std::size_t n)
{
	return compare(debut, n);
}

bool FermeSortie(std::uint64_t longueur)
{
	bool su = synchronise(longueur);
	if (!fermeEcriture() || !su)
		return false;
	// Whatever the name leads to now is not this run's to clean up; a name
	// that cannot be checked leaves no whole program behind a failure.
	Presence p = present();
	retientInterruptions();
	if (p == INCONNUE)
		videGarde();
	ferme();
	relacheInterruptions();
	return p == PRESENTE;
}

// The writer's descriptor is closed first, so that nothing is written
// after the file was emptied.
void NettoieSortie()
{
	fermeEcriture();
	retientInterruptions();
	nettoie();
	ferme();
	relacheInterruptions();
}

const char *Montre(Chemin chemin)
{
	const char *vu = montre(chemin);
	return vu ? vu : "?";
}
