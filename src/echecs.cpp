#include "echecs.h"

struct Rang {
	Erreur erreur;
	const char *nom;  // the Erreur's own name, by which the web page knows it
	Echec echec;
};
#define RANG(e, ligne, objet, statut) {e, #e, {ligne, objet, statut}}
static constexpr Rang echecs[] = {
    RANG(AUCUNE, nullptr, false, 0),
    RANG(OUVERTURE, "error:can't open %s\n", true, 1),
    RANG(MEMEFICHIER, "error:%s is the object file\n", false, 1),
    RANG(CREATION, "error:can't create %s\n", false, 1),
    RANG(PASOBJET, "error:%s is not an object file\n", true, 1),
    RANG(LECTURE, "error:can't read %s\n", true, 1),
    RANG(TROPLONG, "error:program too long in %s\n", true, 1),
    RANG(CHEVAUCHE, "error:records overlap in %s\n", true, 1),
    RANG(DESSOUS, "error:records below 9327h in %s\n", true, 1),
    RANG(ORIGINE, "error:program does not start at 9327h in %s\n", true, 1),
    RANG(INCONNU, "error:unknown record type in %s\n", true, 1),
    RANG(ECRITURE, "error:can't write %s\n", false, 255),
    RANG(ENTREE, "error:can't read standard input\n", false, 1),
};

static constexpr bool rangee()
{
	for (int e = 0; e < NERREURS; e++)
		if (echecs[e].erreur != e)
			return false;
	return true;
}
static_assert(sizeof echecs / sizeof *echecs == NERREURS && rangee(), "a row for each Erreur, in its order");

const Echec &EchecDe(Erreur e)
{
	return echecs[e].echec;
}

const char *NomEchec(Erreur e)
{
	return echecs[e].nom;
}
