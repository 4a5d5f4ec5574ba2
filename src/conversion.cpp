#include "conversion.h"

#include <cstdio>

#include "etat.h"
#include "records.h"
#include "writer.h"

void Convertit()
{
	EcritDebut();
	LitRecords();
	std::fclose(fin);
	fin = nullptr;
	if (erreur == AUCUNE)
		EcritFin();
	if (erreur == AUCUNE)
		FinitFichier();
	if (erreur == AUCUNE && std::ferror(fout))
		signale(ECRITURE);
}
