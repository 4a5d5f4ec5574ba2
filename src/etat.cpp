#include "etat.h"

FILE *fout;
char nomprg[longnom];
Erreur erreur;

char lieu[24];

void signale(Erreur e)
{
	if (erreur == AUCUNE)
		erreur = e;
}

void signaleObjetChange()
{
	if (erreur == ECRITURE)
		return;
	erreur = LECTURE;
	lieu[0] = 0;
}

// Written by hand: printf's formatting code would grow the web module by
// a third (snprintf takes it from 45 KB to 59 KB).
void signaleAdresse(Erreur e, std::uint64_t adresse)
{
	if (erreur == AUCUNE) {
		char envers[16];
		int n = 0;
		do {
			envers[n++] = "0123456789ABCDEF"[adresse & 0xF];
			adresse >>= 4;
		} while (adresse != 0 || n < 4);
		for (int i = 0; i < n; i++)
			lieu[i] = envers[n - 1 - i];
		lieu[n] = 'h';
		lieu[n + 1] = 0;
	}
	signale(e);
}

void signaleType(Erreur e, const char *type)
{
	if (erreur == AUCUNE) {
		lieu[0] = type[0];
		lieu[1] = type[1];
		lieu[2] = 0;
	}
	signale(e);
}
