// kolven: converts the Intel HEX object file of a TI-83 assembly program
// into a TI-83 program file (.83P) that holds its digits as program text.

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "etat.h"
#include "records.h"
#include "writer.h"

[[noreturn]] static void aide()
{
	std::printf("Syntax: KOLVEN <OBJect file> <.83P file>\n");
	std::exit(1);
}

// One token of standard input; its first 8 bytes become the name.
static void LitNom()
{
	int c;
	do
		c = std::getchar();
	while (c != EOF && std::isspace(c));
	for (int i = 0; c != EOF && !std::isspace(c); c = std::getchar())
		if (i < longnom)
			nomprg[i++] = static_cast<char>(c);
}

#ifdef _WIN32
static bool Identite(const char *chemin, BY_HANDLE_FILE_INFORMATION *info)
{
	HANDLE h = CreateFileA(chemin, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
	                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if (h == INVALID_HANDLE_VALUE)
		return false;
	bool lu = GetFileInformationByHandle(h, info) != 0;
	CloseHandle(h);
	return lu;
}
#endif

// Whether two paths name one file, whatever their spelling and links: the
// same device and file number, or on Windows the same volume and file index.
static bool MemeFichier(const char *a, const char *b)
{
#ifdef _WIN32
	BY_HANDLE_FILE_INFORMATION ia, ib;
	return Identite(a, &ia) && Identite(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
	       ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
#else
	struct stat sa, sb;
	return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

static bool Regulier(const char *chemin)
{
	struct stat s;
	return stat(chemin, &s) == 0 && S_ISREG(s.st_mode);
}

// Reports the recorded failure and removes what was written of the output,
// unless the output is a device or anything else but a regular file.
static int echec(const char *objet, const char *programme)
{
	if (fout)
		std::fclose(fout);
	if (Regulier(programme))
		std::remove(programme);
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

int main(int argc, char *argv[])
{
	std::printf("KOLVEN converter v1.0\n(c) 2026 the KOLVEN authors\n");
	if (argc < 3)
		aide();
	const char *objet = argv[1];
	const char *programme = argv[2];
	std::printf("Input file: %s\nOutput file: %s\n", objet, programme);

	if (!(fin = std::fopen(objet, "rb"))) {
		std::printf("error:can't open %s\n", objet);
		return 1;
	}
	if (MemeFichier(objet, programme)) {
		std::printf("error:%s is the object file\n", programme);
		return 1;
	}
	if (!(fout = std::fopen(programme, "w+b"))) {
		std::printf("error:can't create %s\n", programme);
		return 1;
	}

	EcritDebut();
	std::printf("program name (max.8 chars): ");
	std::fflush(stdout);
	LitNom();
	EcritNom();
	LitRecords();
	std::fclose(fin);
	if (erreur == AUCUNE)
		EcritFin();
	if (erreur == AUCUNE)
		FinitFichier();
	if (erreur == AUCUNE && std::ferror(fout))
		signale(ECRITURE);
	if (erreur != AUCUNE)
		return echec(objet, programme);
	if (std::fclose(fout) != 0) {
		fout = nullptr;
		signale(ECRITURE);
		return echec(objet, programme);
	}
	return 0;
}
