#include "echecs.h"

struct Rang {
	Erreur erreur;
	Echec echec;
};
static constexpr Rang echecs[] = {
    {AUCUNE, {nullptr, false, 0}},
    {OUVERTURE, {"error:can't open %s\n", true, 1}},
    {MEMEFICHIER, {"error:%s is the object file\n", false, 1}},
    {CREATION, {"error:can't create %s\n", false, 1}},
    {PASOBJET, {"error:%s is not an object file\n", true, 1}},
    {LECTURE, {"error:can't read %s\n", true, 1}},
    {TROPLONG, {"error:program too long in %s\n", true, 1}},
    {CHEVAUCHE, {"error:records overlap in %s\n", true, 1}},
    {DESSOUS, {"error:records below 9327h in %s\n", true, 1}},
    {ORIGINE, {"error:program does not start at 9327h in %s\n", true, 1}},
    {INCONNU, {"error:unknown record type in %s\n", true, 1}},
    {ECRITURE, {"error:can't write %s\n", false, 255}},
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
