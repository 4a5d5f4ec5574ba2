#include "writer.h"

#include <cstdio>
#include <cstring>

#include "etat.h"

static const char header[longhdr] =
	"**TI83**" "\0\0\0"
	"Comment: assembly programm" "................";

static unsigned char sortie[longsortie];  // written, not yet handed to `fout`
static std::size_t plein;                 // bytes of `sortie` in use
static std::uint16_t checksum;            // sum of the data section, mod 65536

void RazWriter()
{
	plein = 0;
	checksum = 0;
	taille = 0;
}

// A failed write is recorded at once, though the stream's error indicator
// would show it at the end: the record loop stops at it.
void Verse()
{
	if (plein > 0 && std::fwrite(sortie, 1, plein, fout) != plein)
		signale(ECRITURE);
	plein = 0;
}

static void Tamponne(unsigned char octet)
{
	if (plein == longsortie)
		Verse();
	sortie[plein++] = octet;
}

void EcritCara(unsigned char cara)
{
	taille++;
	Tamponne(cara);
}

void EcritBloc(const unsigned char *a, std::size_t n)
{
	taille = static_cast<std::uint16_t>(taille + n);
	while (n > longsortie - plein) {
		std::size_t k = longsortie - plein;
		std::memcpy(sortie + plein, a, k);
		plein = longsortie;
		a += k;
		n -= k;
		Verse();
	}
	std::memcpy(sortie + plein, a, n);
	plein += n;
}

std::size_t LongCorps()
{
	return static_cast<std::size_t>(taille - longentree);
}

// Eight 16-bit lanes side by side (GCC and Clang vectors).
typedef std::uint16_t Huit __attribute__((vector_size(16)));

// The sum of n bytes, modulo 65536, 16 at a time: each lane adds the two
// bytes it holds and wraps on its own, which a sum modulo 65536 allows.
static unsigned Somme(const unsigned char *p, std::size_t n)
{
	Huit voies = {};
	std::size_t i = 0;
	for (; i + sizeof(Huit) <= n; i += sizeof(Huit)) {
		Huit h;
		std::memcpy(&h, p + i, sizeof h);
		voies += (h & 0xFF) + (h >> 8);
	}
	unsigned somme = 0;
	for (int k = 0; k < 8; k++)
		somme += voies[k];
	for (; i < n; i++)
		somme += p[i];
	return somme;
}

// A word outside the data section, or written over a placeholder: not
// counted.
static void EcritSeize(unsigned mot)
{
	Tamponne(mot & 0xFF);
	Tamponne(mot >> 8 & 0xFF);
}

// A word of the data section, counted as every byte of it is.
static void CompteMot(unsigned mot)
{
	EcritCara(mot & 0xFF);
	EcritCara(mot >> 8 & 0xFF);
}

// What the buffer holds belongs where the stream stands before it moves.
static void Positionne(long offset, int origine)
{
	Verse();
	if (std::fseek(fout, offset, origine) != 0)
		signale(ECRITURE);
}

static void EcritHeader()
{
	for (int i = 0; i < longhdr - 1; i++)
		Tamponne(static_cast<unsigned char>(header[i]));
}

static void EcritSum()
{
	EcritSeize(checksum);
}

void EcritDebut()
{
	EcritHeader();
	EcritSeize(0);  // the data section's length, outside it
	CompteMot(longtetevar);
	CompteMot(0);
	EcritCara(typeprg);
	for (std::uint8_t temp = 0; temp < longnom; temp++)
		EcritCara(static_cast<unsigned char>(nomprg[temp]));
	CompteMot(0);
	CompteMot(0);
}

void EcritFin()
{
	EcritBloc(fermeture, sizeof fermeture);
}

void FinitFichier()
{
	unsigned longprg = taille - longentree;

	Positionne(offsig2, SEEK_SET);
	EcritSeize(sigfin);
	Positionne(offdata, SEEK_SET);
	EcritSeize(taille);
	Positionne(offlongvar, SEEK_SET);
	EcritSeize(longprg + 2);
	Positionne(offlongvar2, SEEK_SET);
	EcritSeize(longprg + 2);
	EcritSeize(longprg);
	Positionne(offvar, SEEK_SET);
	if (erreur != AUCUNE)
		return;

	// The data section is `taille` bytes: reading no further keeps the sum
	// finite on a device that never reports an end.  A file that gives
	// back fewer was not written as it should be; a device (/dev/null)
	// gives back nothing.
	unsigned char bloc[4096];
	unsigned somme = 0;
	unsigned reste = taille;
	while (reste > 0) {
		std::size_t lu = std::fread(bloc, 1, reste < sizeof bloc ? reste : sizeof bloc, fout);
		if (lu == 0)
			break;
		somme += Somme(bloc, lu);
		reste -= static_cast<unsigned>(lu);
	}
	if (std::ferror(fout) || (reste > 0 && !appareil)) {
		signale(ECRITURE);
		return;
	}
	checksum = static_cast<std::uint16_t>(somme);
	Positionne(0, SEEK_CUR);  // a stream may not switch from reading to writing without one
	EcritSum();
	Verse();
}
