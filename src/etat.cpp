#include "etat.h"

FILE *fout;
bool appareil;
char nomprg[longnom];
std::uint16_t taille;
Erreur erreur;

void signale(Erreur e)
{
	if (erreur == AUCUNE)
		erreur = e;
}
