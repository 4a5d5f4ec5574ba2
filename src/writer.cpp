#include "writer.h"

#include <cstdio>
#include <cstring>

#include "etat.h"

static const char header[longhdr] =
	"**TI83**" "\0\0\0"
	"Comment: assembly programm" "................";

static unsigned char sortie[longsortie];  // written, not yet handed to the output
static std::size_t plein;                 // bytes of `sortie` in use
static std::uint16_t checksum;            // sum of the data section, mod 65536
static std::uint16_t taille;              // data-section bytes written so far

// What was handed to the output, where it was written: the file as it
// must read back.  `position` is where the output stands.
static unsigned char image[maxfichier];
static std::size_t position;

static bool ecritFlux(const unsigned char *a, std::size_t n)
{
	return std::fwrite(a, 1, n, fout) == n;
}

static bool vaFlux(long offset)
{
	return std::fseek(fout, offset, SEEK_SET) == 0;
}

static long litFlux(unsigned char *a, std::size_t n)
{
	std::size_t lu = std::fread(a, 1, n, fout);
	return std::ferror(fout) ? -1 : static_cast<long>(lu);
}

static const Voie flux = {ecritFlux, vaFlux, litFlux};
static const Voie *voie = &flux;
static bool appareil;

bool SortieAppareil()
{
	return appareil;
}

void PrendVoie(const Voie *v, bool device)
{
	voie = v ? v : &flux;
	appareil = device;
}

void RazWriter()
{
	plein = position = 0;
	checksum = 0;
	taille = 0;
}

// A failed write is recorded at once: the record loop stops at it, and
// once a failure is recorded nothing more reaches the output, which the
// front end cleans up.
void Verse()
{
	if (plein == 0)
		return;
	if (erreur != AUCUNE)
		plein = 0;
	else if (position + plein > sizeof image || !voie->ecrit(sortie, plein))
		signale(ECRITURE);
	else
		std::memcpy(image + position, sortie, plein);
	position += plein;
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

std::size_t Compte()
{
	return taille;
}

std::size_t LongCorps()
{
	return static_cast<std::size_t>(taille - longentree);
}

std::size_t LongFichier()
{
	return offvar + taille + 2u;
}

// Eight 16-bit lanes side by side (GCC and Clang vectors).
typedef std::uint16_t Huit __attribute__((vector_size(16)));

// The sum of n bytes, modulo 65536, 16 at a time: each lane adds the two
// bytes it holds and wraps on its own, which a sum modulo 65536 allows.
static unsigned Somme(const unsigned char *p, std::size_t n)
{
	Huit couloirs = {};
	std::size_t i = 0;
	for (; i + sizeof(Huit) <= n; i += sizeof(Huit)) {
		Huit h;
		std::memcpy(&h, p + i, sizeof h);
		couloirs += (h & 0xFF) + (h >> 8);
	}
	unsigned somme = 0;
	for (int k = 0; k < 8; k++)
		somme += couloirs[k];
	for (; i < n; i++)
		somme += p[i];
	return somme;
}

// A word outside the data section, or written over a placeholder: not
// counted.
static void EcritSeize(unsigned v)
{
	Tamponne(v & 0xFF);
	Tamponne(v >> 8 & 0xFF);
}

// A word of the data section, counted as every byte of it is.
static void CompteSeize(unsigned v)
{
	EcritCara(v & 0xFF);
	EcritCara(v >> 8 & 0xFF);
}

// What the buffer holds belongs where the output stands before it moves.
static void Positionne(long offset)
{
	Verse();
	if (erreur != AUCUNE)
		return;
	if (!voie->va(offset))
		signale(ECRITURE);
	position = static_cast<std::size_t>(offset);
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
	CompteSeize(longtetevar);
	CompteSeize(0);
	EcritCara(typeprg);
	for (int i = 0; i < longnom; i++)
		EcritCara(static_cast<unsigned char>(nomprg[i]));
	CompteSeize(0);
	CompteSeize(0);
}

void EcritFin()
{
	EcritBloc(fermeture, sizeof fermeture);
}

void FinitFichier()
{
	unsigned longprg = taille - longentree;

	Positionne(offsig2);
	EcritSeize(sigfin);
	Positionne(offdata);
	EcritSeize(taille);
	Positionne(offlongvar);
	EcritSeize(longprg + 2);
	Positionne(offlongvar2);
	EcritSeize(longprg + 2);
	EcritSeize(longprg);
	Verse();
	checksum = static_cast<std::uint16_t>(Somme(image + offvar, taille));
	Positionne(static_cast<long>(offvar + taille));
	EcritSum();
	Verse();
	if (erreur != AUCUNE || appareil)
		return;

	// The file read back must be what was written, to its end: a file
	// system may give back other bytes than it was handed, or fewer, or
	// keep an older file's bytes after them (a truncate that did nothing).
	// One byte past the end is asked for, so that the reading stays finite
	// on any output.  A device (/dev/null) reads back nothing, and is not
	// read.
	const std::size_t fin = LongFichier();
	Positionne(0);
	unsigned char bloc[4096];
	for (std::size_t fait = 0; erreur == AUCUNE;) {
		std::size_t n = fin - fait < sizeof bloc ? fin - fait + 1 : sizeof bloc;
		long lu = voie->lit(bloc, n);
		std::size_t k = static_cast<std::size_t>(lu);
		if (lu < 0 || (lu == 0 && fait < fin) || k > fin - fait || std::memcmp(bloc, image + fait, k) != 0)
			signale(ECRITURE);
		else if (lu == 0)
			break;
		else
			fait += k;
	}
}

