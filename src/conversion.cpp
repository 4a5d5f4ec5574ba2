#include "conversion.h"

#include "etat.h"
#include "records.h"
#include "writer.h"

void Convertit(FILE *objet)
{
	EcritDebut();
	LitRecords(objet);
	std::fclose(objet);
	if (erreur == AUCUNE)
		EcritFin();
	if (erreur == AUCUNE)
		FinitFichier();
	if (erreur == AUCUNE && std::ferror(fout))
		signale(ECRITURE);
}
