#include "echecs.h"

#include <cstring>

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
    RANG(CHEVAUCHE, "error:records overlap at %L in %s\n", true, 1),
    RANG(DESSOUS, "error:records below 9327h, from %L, in %s\n", true, 1),
    RANG(ORIGINE, "error:program starts at %L, not 9327h, in %s\n", true, 1),
    RANG(INCONNU, "error:unknown record type %L in %s\n", true, 1),
    RANG(ECRITURE, "error:can't write %s\n", false, 255),
    RANG(ENTREE, "error:can't read standard input\n", false, 1),
    RANG(OCCUPEE, "error:%s is in use by another run\n", false, 1),
};

static constexpr bool rangee()
{
	for (int e = 0; e < NERREURS; e++)
		if (echecs[e].erreur != e)
			return false;
	return true;
}
static_assert(sizeof echecs / sizeof *echecs == NERREURS && rangee(), "a row for each Erreur, in its order");
// Every line, with where it lies filled in, fits the room LigneDe has.
constexpr std::size_t longligne = 96;
static constexpr bool tiennent()
{
	for (const Rang &r : echecs) {
		std::size_t n = 0;
		for (const char *c = r.echec.ligne; c && *c; c++)
			n++;
		if (n + sizeof lieu > longligne)
			return false;
	}
	return true;
}
static_assert(tiennent(), "a line's room");

const Echec &EchecDe(Erreur e)
{
	return echecs[e].echec;
}

const char *LigneDe(Erreur e)
{
	static char ligne[longligne];
	const char *format = echecs[e].echec.ligne;
	const char *marque = format ? std::strstr(format, "%L") : nullptr;
	if (!marque)
		return format;
	std::size_t avant = static_cast<std::size_t>(marque - format);
	std::memcpy(ligne, format, avant);
	std::strcpy(ligne + avant, lieu);
	std::strcat(ligne, marque + 2);
	return ligne;
}

const char *NomEchec(Erreur e)
{
	return echecs[e].nom;
}
