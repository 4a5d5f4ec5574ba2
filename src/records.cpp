#include "records.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "etat.h"
#include "writer.h"

constexpr int longtete = 9;   // colon, byte count, address, record type
constexpr int longbase = 13;  // the head and the 4 digits of a new base
static_assert(longbase <= longligne, "a head that arrives in pieces fits ligne");
constexpr int longfin = 2;    // the record checksum
constexpr unsigned char retour = 0x0D;
constexpr unsigned char ctrlz = 0x1A;
constexpr unsigned char jetonligne = 0x3F;  // the calculator's newline
constexpr unsigned char jetonend = 0xD4;    // End

enum Classe : unsigned char { ORDINAIRE, BLANC, OTE, FINTEXTE };

// What a token is, once its head is known.
enum Genre : unsigned char {
	MOT,       // no record, or a record of another type: its digits are written
	DONNEES,   // a data record: placed at its address, its digits written
	FINOBJET,  // end of file (type 01): another object file may follow
	BASE,      // extended segment or linear address (02, 04)
	ADRESSE,   // start address (03, 05), or a base already read
};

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

// The value of each hexadecimal digit, either case; nonchiffre for any
// other byte.
constexpr unsigned nonchiffre = 0x10;
static constexpr std::array<unsigned char, 256> valeurs()
{
	std::array<unsigned char, 256> t{};
	for (auto &v : t)
		v = nonchiffre;
	for (int c = 0; c < 10; c++)
		t['0' + c] = static_cast<unsigned char>(c);
	for (int c = 0; c < 6; c++)
		t['A' + c] = t['a' + c] = static_cast<unsigned char>(10 + c);
	return t;
}

// What a record is by the second digit of its type, the first being 0.
static constexpr std::array<Genre, 256> genresType()
{
	std::array<Genre, 256> t{};  // MOT
	t['0'] = DONNEES;
	t['1'] = FINOBJET;
	t['2'] = t['4'] = BASE;
	t['3'] = t['5'] = ADRESSE;
	return t;
}

static constexpr std::array<Classe, 256> classe = classes();
static constexpr std::array<unsigned char, 256> jeton = jetons();
static constexpr std::array<unsigned char, 256> valeur = valeurs();
static constexpr std::array<Genre, 256> genreType = genresType();

// 16 bytes side by side, in the vector registers the compiler has for
// them (GCC and Clang), or in plain words where it has none.
typedef unsigned char Seize __attribute__((vector_size(16)));

// The place of the first byte that is all ones in a word of bytes that are
// each all ones or all zeros, the word read from memory as it lies.
static std::size_t premier(std::uint64_t masque)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	return static_cast<std::size_t>(__builtin_ctzll(masque)) / 8;
#else
	return static_cast<std::size_t>(__builtin_clzll(masque)) / 8;
#endif
}

// A block of the object file, then a stop byte that ends every scan of a
// token without a test for the block's end, and room for the scan to read
// 16 bytes at the stop byte.  A test build may choose small blocks, so
// that tokens cross their ends all the time.
#ifndef KOLVEN_LONGBLOC
#define KOLVEN_LONGBLOC 65536
#endif
constexpr std::size_t longbloc = KOLVEN_LONGBLOC;
static unsigned char tampon[longbloc + 1 + sizeof(Seize)];

// The current token.  Its head goes to `ligne`; its last two bytes wait in
// `ligne2` until a further byte shows they are not the record checksum.
// Only the positions count, so a token of any length is taken in runs, as
// the blocks and the carriage returns it holds cut it.
static int pos;                // bytes of the head seen, up to longtete (longbase)
static int garde;              // bytes held back in ligne2, up to longfin
static Genre genre;            // what it is, once pos has reached longtete
static std::uint16_t ecrits;   // `taille` when its digits began
static std::int64_t tete;      // a data record's count and address

// Where the records go.  Each data record must start where the one before
// it ended: a gap is filled with zero bytes, a step back is refused.  The
// chain starts afresh after an end-of-file record and after a word that
// wrote digits without being a data record.  A linear address can pass
// 2^32 (a base of FFFF0000h, an address and a count): 64 bits.
static std::uint64_t base;      // added to every data record's address
static bool enchaine;           // whether a data record came before
static std::uint64_t suivante;  // the linear address where it ended

// The first byte from p on that is not above the space: the bytes above it
// all belong to tokens, and they are skipped 16 at a time.
static const unsigned char *blanc(const unsigned char *p)
{
	for (;; p += sizeof(Seize)) {
		Seize x;
		std::memcpy(&x, p, sizeof x);
		Seize arret = static_cast<Seize>(x <= ' ');
		std::uint64_t moities[2];
		std::memcpy(moities, &arret, sizeof moities);
		if (moities[0] != 0)
			return p + premier(moities[0]);
		if (moities[1] != 0)
			return p + 8 + premier(moities[1]);
	}
}

// Whether the 16 bytes at p are all "0"-"9" or "A"-"F", the characters
// written as they stand.
static bool chiffres(const unsigned char *p)
{
	Seize x;
	std::memcpy(&x, p, sizeof x);
	Seize bon = static_cast<Seize>(static_cast<Seize>(x - '0') < 10) |
	            static_cast<Seize>(static_cast<Seize>(x - 'A') < 6);
	std::uint64_t moities[2];
	std::memcpy(moities, &bon, sizeof moities);
	return (moities[0] & moities[1]) == ~std::uint64_t{0};
}

// Writes the tokens of [a, b): runs of upper-case digits as they stand, in
// one call, found 16 bytes at a time, and every other byte by the table.
// Kept out of line, so that the record loop around it stays small.
[[gnu::noinline]] static void traduitBloc(const unsigned char *a, const unsigned char *b)
{
	while (a < b) {
		const unsigned char *q = a;
		while (b - q >= static_cast<std::ptrdiff_t>(sizeof(Seize)) && chiffres(q))
			q += sizeof(Seize);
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

// The value of n hexadecimal digits (either case) at t, or -1.
static std::int64_t hexa(const char *t, int n)
{
	std::int64_t v = 0;
	unsigned faux = 0;
	for (int i = 0; i < n; i++) {
		unsigned d = valeur[static_cast<unsigned char>(t[i])];
		faux |= d;
		v = v << 4 | (d & 0xF);
	}
	return faux & nonchiffre ? -1 : v;
}

// A data record's head: the gap in front of it becomes "0" digits, two for
// each missing byte.  The fill stops at the first failure, so that a gap of
// gigabytes ends at the 16-bit limit at once.
[[gnu::always_inline]] inline static void place()
{
	unsigned compte = static_cast<unsigned>(tete >> 16);
	if (compte == 0)
		return;
	std::uint64_t debut = base + (static_cast<std::uint64_t>(tete) & 0xFFFF);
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
static void litBase(const char *t)
{
	std::int64_t v = hexa(t + 1, longbase - 1);
	if (v >= 0)
		base = static_cast<std::uint64_t>(v & 0xFFFF) << (t[8] == '2' ? 4 : 16);
}

// A token's head t is in: what the token is, and where it leaves the chain.
[[gnu::always_inline]] inline static Genre lit(const char *t)
{
	if (t[0] != ':' || t[7] != '0')
		return MOT;
	Genre g = genreType[static_cast<unsigned char>(t[8])];
	if (g == FINOBJET) {
		base = 0;
		enchaine = false;
	} else if (g == DONNEES) {  // the type's digits are known: the count and address remain
		tete = hexa(t + 1, 6);
		if (tete < 0)
			return MOT;
		place();
	}
	return g;
}

// A whole token [a, b) within one block, taken as `suite` and `finjeton`
// take one in pieces, without copying its head.
[[gnu::always_inline]] inline static void record(const unsigned char *a, const unsigned char *b)
{
	if (b - a < longtete)
		return;
	const char *t = reinterpret_cast<const char *>(a);
	Genre g = lit(t);
	if (g == BASE && b - a >= longbase)
		litBase(t);
	if ((g == MOT || g == DONNEES) && b - a > longtete + longfin) {
		std::uint16_t avant = taille;
		traduitBloc(a + longtete, b - longfin);
		if (g == MOT && taille != avant)
			enchaine = false;
	}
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
		genre = lit(ligne);
		ecrits = taille;
	}
	if (genre == BASE) {
		while (pos < longbase && a < b)
			ligne[pos++] = static_cast<char>(*a++);
		if (pos == longbase) {
			litBase(ligne);
			genre = ADRESSE;
		}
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
			Classe k = *p > ' ' ? ORDINAIRE : classe[*p];
			if (k == ORDINAIRE) {
				// A token that CR LF or a blank ends inside the block is whole
				// here: it is taken at once, and its line end with it.
				const unsigned char *q = blanc(p);
				if (*q == retour && q[1] == '\n' && pos == 0 && q < bout) {
					record(p, q);
					p = q + 2;
					continue;
				}
				while ((k = classe[*q]) == ORDINAIRE)  // a control byte or a zero
					q = blanc(q + 1);
				if (k == BLANC && pos == 0 && q < bout) {
					record(p, q);
					p = q + 1;
					continue;
				}
				suite(p, q);
				p = q;
				continue;
			}
			if (k == FINTEXTE) {
				finjeton();
				return;
			}
			if (k == BLANC)
				finjeton();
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
