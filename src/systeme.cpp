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
	return present() && vide();
}

bool FermeSortie()
{
	bool su = synchronise();
	int r = std::fclose(fout);
	fout = nullptr;
	if (!su || r != 0)
		return false;
	// Whatever the name leads to now is not this run's to clean up.
	bool la = present();
	retientInterruptions();
	ferme();
	relacheInterruptions();
	return la;
}

// The stream is closed first, so that nothing it held back is written
// after the file was emptied.
void NettoieSortie()
{
	if (fout)
		std::fclose(fout);
	fout = nullptr;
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
