#include "records.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "etat.h"
#include "writer.h"

constexpr int longtete = 9;   // colon, byte count, address, record type
constexpr int longbase = 13;  // the head and the 4 digits of a new base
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
static int pos;        // bytes of the head seen, up to longtete (longbase)
static int garde;      // bytes held back in ligne2, up to longfin

// What a token is, once its head is known.
enum Genre : unsigned char {
	MOT,       // no record, or a record of another type: its digits are written
	DONNEES,   // a data record: placed at its address, its digits written
	FINOBJET,  // end of file (type 01): another object file may follow
	BASE,      // extended segment or linear address (02, 04)
	ADRESSE,   // start address (03, 05), or a base already read
};
static Genre genre;
static std::uint16_t ecrits;   // `taille` when the token's digits began

// Where the records go.  Each data record must start where the one before
// it ended: a gap is filled with zero bytes, a step back is refused.  The
// chain starts afresh after an end-of-file record and after a word that
// wrote digits without being a data record.  A linear address can pass
// 2^32 (a base of FFFF0000h, an address and a count): 64 bits.
static std::uint64_t base;      // added to every data record's address
static bool enchaine;           // whether a data record came before
static std::uint64_t suivante;  // the linear address where it ended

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

// Whether the 8 bytes of a word are all "0"-"9" or "A"-"F", the characters
// written as they stand.  Each byte's low 7 bits are compared apart, so no
// carry crosses from one byte to the next; a byte above 7F fails by its
// top bit.
static bool chiffres(std::uint64_t mot)
{
	constexpr std::uint64_t uns = 0x0101010101010101;
	const std::uint64_t bas = mot & uns * 0x7F;
	auto entre = [&](unsigned m, unsigned n) {  // m < byte < n
		return (uns * (127 + n) - bas) & ~mot & (bas + uns * (127 - m)) & uns * 0x80;
	};
	return (entre('0' - 1, '9' + 1) | entre('A' - 1, 'F' + 1)) == uns * 0x80;
}

// Writes the tokens of [a, b): runs of upper-case digits as they stand, in
// one call, found a word at a time, and every other byte by the table.
static void traduitBloc(const unsigned char *a, const unsigned char *b)
{
	while (a < b) {
		const unsigned char *q = a;
		for (std::uint64_t mot; b - q >= 8 && (std::memcpy(&mot, q, 8), chiffres(mot));)
			q += 8;
		while (q < b && *q != 0 && jeton[*q] == *q)
			q++;
		if (q > a)
			EcritBloc(a, static_cast<std::size_t>(q - a));
		if (q == b)
			break;
		if (jeton[*q] != 0)
			EcritCara(jeton[*q]);
		a = q + 1;
	}
}

void traduit()
{
	const unsigned char *texte = reinterpret_cast<const unsigned char *>(ligne2);
	traduitBloc(texte, texte + std::strlen(ligne2));
}

static void finjeton()
{
	if (pos >= longtete && genre == MOT && taille != ecrits)
		enchaine = false;
	pos = 0;
	garde = 0;
}

static int chiffre(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c |= 0x20;  // lower case
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The value of the n hexadecimal digits (either case) at t, or -1.
static std::int64_t hexa(const char *t, int n)
{
	std::int64_t v = 0;
	for (int i = 0; i < n; i++) {
		int d = chiffre(static_cast<unsigned char>(t[i]));
		if (d < 0)
			return -1;
		v = v << 4 | d;
	}
	return v;
}

static Genre genreDe(const char *t)
{
	if (t[0] != ':' || t[7] != '0')
		return MOT;
	switch (t[8]) {
	case '0':
		return hexa(t + 1, 8) < 0 ? MOT : DONNEES;
	case '1':
		return FINOBJET;
	case '2':
	case '4':
		return BASE;
	case '3':
	case '5':
		return ADRESSE;
	default:
		return MOT;
	}
}

// A data record's head: the gap in front of it becomes "0" digits, two for
// each missing byte.  The fill stops at the first failure, so that a gap of
// gigabytes ends at the 16-bit limit at once.
static void place()
{
	unsigned compte = static_cast<unsigned>(hexa(ligne + 1, 2));
	if (compte == 0)
		return;
	std::uint64_t debut = base + static_cast<std::uint64_t>(hexa(ligne + 3, 4));
	if (enchaine && debut < suivante)
		signale(DESORDRE);
	else if (enchaine)
		for (std::uint64_t n = 2 * (debut - suivante); n > 0 && erreur == AUCUNE; n--)
			EcritCara('0');
	enchaine = true;
	suivante = debut + compte;
}

// The base is read once its 4 digits are in; a record whose characters 1
// to 12 are not all digits leaves it as it was.
static void litBase()
{
	std::int64_t v = hexa(ligne + 1, longbase - 1);
	if (v >= 0)
		base = static_cast<std::uint64_t>(v & 0xFFFF) << (ligne[8] == '2' ? 4 : 16);
	genre = ADRESSE;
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
		genre = genreDe(ligne);
		if (genre == DONNEES) {
			place();
		} else if (genre == FINOBJET) {
			base = 0;
			enchaine = false;
		}
		ecrits = taille;
	}
	if (genre == BASE) {
		while (pos < longbase && a < b)
			ligne[pos++] = static_cast<char>(*a++);
		if (pos == longbase)
			litBase();
		return;
	}
	if ((genre != MOT && genre != DONNEES) || a == b)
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
	base = 0;
	enchaine = false;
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
