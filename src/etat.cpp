#include "etat.h"

FILE *fin;
FILE *fout;
char nomprg[longnom];
char ligne[longligne];
char ligne2[longligne2];
std::uint16_t taille;
std::uint16_t checksum;
unsigned char sortie[longsortie];
std::size_t plein;
Erreur erreur;

void signale(Erreur e)
{
	if (erreur == AUCUNE)
		erreur = e;
}
