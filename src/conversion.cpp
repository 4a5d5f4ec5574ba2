#include "conversion.h"

#include <cctype>
#include <cstring>

#include "etat.h"
#include "records.h"
#include "writer.h"

void RazConversion()
{
	erreur = AUCUNE;
	lieu[0] = 0;
	appareil = false;
	std::memset(nomprg, 0, sizeof nomprg);
	RazWriter();
	RazRecords();
}

int PrendNom(const unsigned char *texte, std::size_t n)
{
	std::memset(nomprg, 0, sizeof nomprg);
	std::size_t i = 0;
	while (i < n && std::isspace(texte[i]))
		i++;
	const std::size_t mot = i;
	while (i < n && !std::isspace(texte[i]))
		i++;
	const std::size_t longueur = i - mot;
	if (longueur == 0)
		return 0;  // nothing but blanks, or nothing at all
	std::memcpy(nomprg, texte + mot, longueur < longnom ? longueur : longnom);
	int etat = NOMMOT;
	if (longueur > longnom) {
		etat |= NOMCOUPE;
		if ((texte[mot + longnom] & 0xC0) == 0x80)
			etat |= NOMCARACTERE;
	}
	while (i < n && std::isspace(texte[i]))
		i++;
	return i < n ? etat | NOMSUITE : etat;
}

void Convertit(FILE *objet)
{
	EcritDebut();
	LitRecords(objet);
	std::fclose(objet);
	if (erreur == AUCUNE)
		EcritFin();
	if (erreur == AUCUNE)
		FinitFichier();
}
