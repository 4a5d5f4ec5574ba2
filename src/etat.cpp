#include "etat.h"

FILE *fout;
char nomprg[longnom];
std::uint16_t taille;
Erreur erreur;

void signale(Erreur e)
{
	if (erreur == AUCUNE)
		erreur = e;
}
