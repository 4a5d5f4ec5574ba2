// kolven: converts the Intel HEX object file of a TI-83 assembly program
// into a TI-83 program file (.83P) that holds its digits as program text.

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "etat.h"
#include "records.h"
#include "systeme.h"
#include "writer.h"

[[noreturn]] static void aide()
{
	std::printf("Syntax: KOLVEN <OBJect file> <.83P file>\n");
	std::exit(1);
}

// Bytes of the name's word read at most: the rest of a long name typed at
// a terminal is read with it, and an input that never ends a word is not
// read forever.
constexpr int longmot = 4096;

// One token of standard input; its first 8 bytes become the name.
static void LitNom()
{
	int c;
	do
		c = std::getchar();
	while (c != EOF && std::isspace(c));
	for (int i = 0; c != EOF && !std::isspace(c); c = std::getchar()) {
		if (i < longnom)
			nomprg[i] = static_cast<char>(c);
		if (++i == longmot)
			break;
	}
}

// The two paths as printed; the files are opened by the arguments themselves.
static const char *objet;
static const char *programme;

// Reports the recorded failure, and empties and removes what was written.
static int echec()
{
	NettoieSortie();
	switch (erreur) {
	case TROPLONG:
		std::printf("error:program too long in %s\n", objet);
		return 1;
	case LECTURE:
		std::printf("error:can't read %s\n", objet);
		return 1;
	case DESORDRE:
		std::printf("error:records out of order in %s\n", objet);
		return 1;
	default:
		std::printf("error:can't write %s\n", programme);
		return 255;
	}
}

#ifdef _WIN32
int wmain(int argc, wchar_t *argv[])
#else
int main(int argc, char *argv[])
#endif
{
	PrepareProcessus();
	std::printf("KOLVEN converter v" KOLVEN_VERSION "\n(c) 2026 the KOLVEN authors\n");
	if (argc < 3)
		aide();
	objet = Montre(argv[1]);
	programme = Montre(argv[2]);
	std::printf("Input file: %s\nOutput file: %s\n", objet, programme);

	if (!(fin = OuvreObjet(argv[1]))) {
		std::printf("error:can't open %s\n", objet);
		return 1;
	}
	switch (OuvreSortie(argv[2])) {
	case OUVERTE:
		break;
	case OBJET:
		std::printf("error:%s is the object file\n", programme);
		return 1;
	case IMPOSSIBLE:
		std::printf("error:can't create %s\n", programme);
		return 1;
	}

	// An output that existed is emptied only once the name is in, so that
	// a run stopped at the prompt leaves it as it was.
	std::printf("program name (max.8 chars): ");
	std::fflush(stdout);
	LitNom();
	if (!VideSortie())
		signale(ECRITURE);
	EcritDebut();
	EcritNom();
	LitRecords();
	std::fclose(fin);
	if (erreur == AUCUNE)
		EcritFin();
	if (erreur == AUCUNE)
		FinitFichier();
	if (erreur == AUCUNE && std::ferror(fout))
		signale(ECRITURE);
	if (erreur == AUCUNE && !FermeSortie())
		signale(ECRITURE);
	if (erreur != AUCUNE)
		return echec();
	return 0;
}
