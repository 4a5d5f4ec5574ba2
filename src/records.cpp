#include "records.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "etat.h"
#include "writer.h"

constexpr int longtete = 9;   // colon, byte count, address, record type
constexpr int longfin = 2;    // the record checksum
constexpr unsigned char retour = 0x0D;
constexpr unsigned char ctrlz = 0x1A;
constexpr unsigned char jetonligne = 0x3F;  // the calculator's newline
constexpr unsigned char jetonend = 0xD4;    // End

enum Classe : unsigned char { ORDINAIRE, BLANC, OTE, FINTEXTE };

static constexpr std::array<Classe, 256> classes()
{
	std::array<Classe, 256> t{};
	for (unsigned char c : {' ', '\t', '\n', '\v', '\f'})
		t[c] = BLANC;
	t[retour] = OTE;
	t[ctrlz] = FINTEXTE;
	return t;
}

static constexpr std::array<unsigned char, 256> jetons()
{
	std::array<unsigned char, 256> t{};
	for (int c = '0'; c <= '9'; c++)
		t[c] = c;
	for (int c = 'A'; c <= 'F'; c++)
		t[c] = t[c + 'a' - 'A'] = c;
	t['\n'] = jetonligne;
	return t;
}

static constexpr std::array<Classe, 256> classe = classes();
static constexpr std::array<unsigned char, 256> jeton = jetons();

// A block of the object file, then a stop byte that ends every scan of a
// token without a test for the block's end, and room for the scan to read a
// whole word at the stop byte.  A test build may choose small blocks, so
// that tokens cross their ends all the time.
#ifndef KOLVEN_LONGBLOC
#define KOLVEN_LONGBLOC 65536
#endif
constexpr std::size_t longbloc = KOLVEN_LONGBLOC;
static unsigned char tampon[longbloc + 1 + sizeof(std::uint64_t)];

// The current token.  Its head goes to `ligne`; its last two bytes wait in
// `ligne2` until a further byte shows they are not the record checksum.
// Only the positions count, so a token of any length is taken in runs, as
// the blocks and the carriage returns it holds cut it.
static int pos;        // bytes of the head seen, up to longtete
static bool adresse;   // an address or end record: nothing to translate
static int garde;      // bytes held back in ligne2, up to longfin

// The first byte from p on that is not above the space: the bytes above it
// all belong to tokens, and they are skipped a word at a time.
static const unsigned char *blanc(const unsigned char *p)
{
	constexpr std::uint64_t uns = 0x0101010101010101;
	for (;;) {
		std::uint64_t mot;
		std::memcpy(&mot, p, sizeof mot);
		if (((mot - uns * 0x21) & ~mot & uns * 0x80) != 0)  // some byte < 0x21
			break;
		p += sizeof mot;
	}
	while (*p > ' ')
		p++;
	return p;
}

static void traduitBloc(const unsigned char *a, const unsigned char *b)
{
	for (; a < b; a++) {
		unsigned char ch = jeton[*a];
		if (ch != 0)
			EcritCara(ch);
	}
}

void traduit()
{
	const unsigned char *texte = reinterpret_cast<const unsigned char *>(ligne2);
	traduitBloc(texte, texte + std::strlen(ligne2));
}

static void finjeton()
{
	pos = 0;
	adresse = false;
	garde = 0;
}

// The bytes [a, b) continue the current token.
static void suite(const unsigned char *a, const unsigned char *b)
{
	if (pos < longtete) {
		if (pos == 0 && b - a >= longtete) {
			std::memcpy(ligne, a, longtete);
			pos = longtete;
			a += longtete;
		} else {
			while (pos < longtete && a < b)
				ligne[pos++] = static_cast<char>(*a++);
			if (pos < longtete)
				return;
		}
		adresse = ligne[0] == ':' && ligne[7] == '0' && ligne[8] >= '1' && ligne[8] <= '5';
	}
	if (adresse || a == b)
		return;
	unsigned char *tenus = reinterpret_cast<unsigned char *>(ligne2);
	if (b - a >= longfin) {
		traduitBloc(tenus, tenus + garde);
		traduitBloc(a, b - longfin);
		std::memcpy(tenus, b - longfin, longfin);
		garde = longfin;
	} else if (garde < longfin) {
		tenus[garde++] = *a;
	} else {
		traduitBloc(tenus, tenus + 1);
		tenus[0] = tenus[1];
		tenus[1] = *a;
	}
}

void LitRecords()
{
	finjeton();
	std::size_t lu;
	while (erreur == AUCUNE && (lu = std::fread(tampon, 1, longbloc, fin)) > 0) {
		const unsigned char *p = tampon;
		const unsigned char *bout = tampon + lu;
		tampon[lu] = ' ';
		while (p < bout) {
			switch (classe[*p]) {
			case ORDINAIRE: {
				const unsigned char *q = blanc(p);
				while (classe[*q] == ORDINAIRE)  // a control byte or a zero
					q = blanc(q + 1);
				suite(p, q);
				p = q;
				continue;
			}
			case BLANC:
				finjeton();
				break;
			case OTE:
				break;
			case FINTEXTE:
				finjeton();
				return;
			}
			p++;
		}
	}
	if (std::ferror(fin))
		signale(LECTURE);
	finjeton();
}

void EcritFin()
{
	EcritCara(jetonligne);
	EcritCara(jetonend);
	std::strcpy(ligne2, "\n0000\n");
	traduit();
	EcritCara(jetonend);
}
