#include "records.h"

#include <algorithm>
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

// What a byte of the text is: part of a token; a colon, which begins one
// and so ends the one before it; a blank between tokens; a carriage
// return, removed; Ctrl-Z, the end of the text.
enum Classe : unsigned char { ORDINAIRE, DEUXPOINTS, BLANC, OTE, FINTEXTE };

// What a token is, once its head is known.
enum Genre : unsigned char {
	MOT,      // no record, or a record of no type Intel HEX knows: its digits are written
	DONNEES,  // a data record: placed at its address, its digits kept in the group
	BASE,     // extended segment or linear address (02, 04), its value still to read
	MUET,     // nothing more of it counts: end of file, start address, a base read, a refused type
};

static constexpr std::array<Classe, 256> classes()
{
	std::array<Classe, 256> t{};
	for (unsigned char c : {' ', '\t', '\n', '\v', '\f'})
		t[c] = BLANC;
	t[retour] = OTE;
	t[ctrlz] = FINTEXTE;
	t[':'] = DEUXPOINTS;
	return t;
}

static constexpr std::array<unsigned char, 256> jetons()
{
	std::array<unsigned char, 256> t{};
	for (int c = '0'; c <= '9'; c++)
		t[c] = c;
	for (int c = 'A'; c <= 'F'; c++)
		t[c] = t[c + 'a' - 'A'] = c;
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

// What a record of type 02 to 05 is by the second digit of its type (00
// and 01 are told apart first).
static constexpr std::array<Genre, 256> genresType()
{
	std::array<Genre, 256> t{};  // MOT
	t['2'] = t['4'] = BASE;
	t['3'] = t['5'] = MUET;
	return t;
}

static constexpr std::array<Classe, 256> classe = classes();
static constexpr std::array<unsigned char, 256> jeton = jetons();
static constexpr std::array<unsigned char, 256> valeur = valeurs();
static constexpr std::array<Genre, 256> genreType = genresType();

// Two characters as a 16-bit word read from memory holds them.
static constexpr std::uint16_t deuxcars(const char (&c)[3])
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	return static_cast<std::uint16_t>(static_cast<unsigned char>(c[0]) | static_cast<unsigned char>(c[1]) << 8);
#else
	return static_cast<std::uint16_t>(static_cast<unsigned char>(c[0]) << 8 | static_cast<unsigned char>(c[1]));
#endif
}

// 16 bytes side by side, in the vector registers the compiler has for
// them (GCC and Clang), or in plain words where it has none.
typedef unsigned char Seize __attribute__((vector_size(16)));

// The place of the first byte that is all ones in a word of bytes that are
// each all ones or all zeros, the word read from memory as it lies.
static std::size_t premierVrai(std::uint64_t masque)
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

// Two routes take a token.  jetonEntier, for one that lies whole in a
// block (nearly all of them), reads it where it stands.  suite and
// finjeton, for one cut by a block's end or a carriage return, gather its
// head in `entete` and hold its last two bytes back in `retenus` until a
// further byte shows they are not the record checksum.  Both read the head
// with litTete and the base with litBase, and hand the digits to
// chiffresDe, so that they take a token alike; the unit tests run in a
// build with small blocks too, where the second route takes most tokens.
static char entete[longbase];  // the head of a token in pieces
static unsigned char retenus[longfin];
static int pos;                // bytes of the head seen, up to longtete (longbase)
static int garde;              // bytes held back in `retenus`, up to longfin
static Genre genre;            // what it is, once pos has reached longtete
static std::int64_t champs;    // a data record's count and address

// Where the records go.  The data records read since the last break (the
// start, a word that wrote digits without being a data record, the end of
// the text) form a group; they may come in any order, and the group is
// written in the order of their addresses, a gap between two of them
// filled with "0" digits, when it ends.  End-of-file records are no break:
// object files joined one after the other are the parts of one program,
// each read from a base of 0.  A record that shares a byte with an earlier
// one of its group is refused, and so is one that makes the group reach
// both below and above the calculator's program origin; the first group
// that covers a byte must start at the origin, or at 0 (a raw binary).  A
// linear address can pass 2^32 (a base of FFFF0000h, an address and a
// count): 64 bits.
static std::uint64_t base;  // added to every data record's address
static bool origineVue;          // whether the group that places the program was checked
static bool aZero;               // and whether it starts at 0

// The group's digits, in the order read.  The group never holds more than
// the program can (the limit is checked as it grows), so a fixed buffer
// holds them, and each record with a digit has a piece of it.
static unsigned char attente[maxchiffres];
static std::size_t rempli;     // digits held
static std::int64_t placeRestante;  // digits the group may hold: see mesure()

struct Morceau {
	std::uint64_t adresse;  // the record's linear address
	std::uint32_t debut;    // its digits in `attente`, from debut to fin
	std::uint32_t fin;
};
static Morceau morceaux[maxchiffres + 1];  // the last record read at [nmorceaux]
static std::size_t nmorceaux;
static bool melanges;  // whether a piece came below the one read before it
static bool donneesLues;    // whether a data record was read

// The bytes the group covers, as runs of contiguous records, in a table
// sorted by their first address: a record is checked against its
// neighbours by a binary search, and a run is inserted or merged away by
// moving the runs above it.  Runs that touch are merged, so a gap of at
// least one byte lies between two runs, and each covers at least one; the
// limit counts the gaps' bytes (a record's count decides what it covers,
// whatever digits it holds), so it leaves room for no more than
// `maxetendues`.  `rang` tells a record of no bytes at a run's first
// address whether it came before the run's first record: `rempli` when
// that record was read.
struct Etendue {
	std::uint64_t debut, fin;
	std::uint32_t rang;
};
constexpr std::size_t maxetendues = maxchiffres / 2 + 2;
static Etendue etendues[maxetendues];
static std::size_t netendues;
static std::uint64_t bas, haut;  // the lowest byte, and the end of the highest
constexpr std::uint64_t pasdadresse = ~std::uint64_t{0};  // `haut` of a group with no byte
static std::uint64_t trous;      // bytes between them not covered
static std::uint64_t derniere;   // the address of the last data record read

// The first byte from p on that is not above the space, or a colon: the
// other bytes all belong to the token, and they are skipped 16 at a time.
static const unsigned char *blanc(const unsigned char *p)
{
	for (;; p += sizeof(Seize)) {
		Seize x;
		std::memcpy(&x, p, sizeof x);
		Seize arret = static_cast<Seize>(x <= ' ') | static_cast<Seize>(x == ':');
		std::uint64_t moities[2];
		std::memcpy(moities, &arret, sizeof moities);
		if (moities[0] != 0)
			return p + premierVrai(moities[0]);
		if (moities[1] != 0)
			return p + 8 + premierVrai(moities[1]);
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


using Ecrit = void (*)(const unsigned char *, std::size_t);

// Writes the tokens of [a, b) through `ecrit`: runs of upper-case digits as
// they stand, in one call, found 16 bytes at a time, and every other byte
// by the table.  Kept out of line, so that the record loop around it stays
// small.
template <Ecrit ecrit>
[[gnu::noinline]] static void traduitBloc(const unsigned char *a, const unsigned char *b)
{
	while (a < b) {
		const unsigned char *q = a;
		while (b - q >= static_cast<std::ptrdiff_t>(sizeof(Seize)) && chiffres(q))
			q += sizeof(Seize);
		while (q < b && *q != 0 && jeton[*q] == *q)
			q++;
		if (q > a)
			ecrit(a, static_cast<std::size_t>(q - a));
		if (q == b)
			break;
		if (jeton[*q] != 0)
			ecrit(&jeton[*q], 1);
		a = q + 1;
	}
}

// The limit, one check for every path: what is written, the zeros of the
// group's gaps and its digits, with n more, stay within maxchiffres.  What
// it leaves the group's digits is kept in `placeRestante`, measured again
// whenever what is written or the gaps change, so that the digits of a
// record are checked by one comparison.
static void mesure()
{
	placeRestante = static_cast<std::int64_t>(maxchiffres) - static_cast<std::int64_t>(LongCorps() + 2 * trous);
}

static bool tient(std::size_t n)
{
	if (static_cast<std::int64_t>(rempli + n) <= placeRestante)
		return true;
	signale(TROPLONG);
	return false;
}

// The lengths of the program file can never wrap: the limit is well within
// what 16 bits count.
static_assert(longentree + maxchiffres + sizeof fermeture <= maxtaille, "the data section always fits its length word");

static void nouveauGroupe()
{
	rempli = 0;
	nmorceaux = 0;
	melanges = donneesLues = false;
	morceaux[0].debut = 0;
	netendues = 0;
	bas = trous = derniere = 0;
	haut = pasdadresse;
	mesure();
}

// A new run [debut, fin) at index i of the table.
static void ajoute(std::size_t i, std::uint64_t debut, std::uint64_t fin)
{
	std::memmove(etendues + i + 1, etendues + i, (netendues - i) * sizeof *etendues);
	etendues[i] = {debut, fin, static_cast<std::uint32_t>(rempli)};
	netendues++;
}

// Adds [debut, fin), below the highest run's end, to the runs, merged with
// those it touches; false, and nothing added, if it shares a byte with one,
// the lowest it shares in `commun`.
static bool couvre(std::uint64_t debut, std::uint64_t fin, std::uint64_t &commun)
{
	// The first run that starts above debut; the one before it starts at
	// or below.
	std::size_t apres = static_cast<std::size_t>(
	    std::upper_bound(etendues, etendues + netendues, debut,
	                     [](std::uint64_t d, const Etendue &e) { return d < e.debut; }) -
	    etendues);
	Etendue *a = apres > 0 ? &etendues[apres - 1] : nullptr;
	Etendue *p = apres < netendues ? &etendues[apres] : nullptr;
	if (a && a->fin > debut) {
		commun = debut;
		return false;
	}
	if (p && p->debut < fin) {
		commun = p->debut;
		return false;
	}
	bool suit = a && a->fin == debut;
	bool touche = p && p->debut == fin;
	if (suit && touche) {
		a->fin = p->fin;
		std::memmove(p, p + 1, (netendues - apres - 1) * sizeof *etendues);
		netendues--;
	} else if (suit) {
		a->fin = fin;
	} else if (touche) {
		p->debut = debut;  // nothing lies between: the order stays
		p->rang = static_cast<std::uint32_t>(rempli);
	} else {
		ajoute(apres, debut, fin);
	}
	return true;
}

static constexpr std::array<unsigned char, 64> zeros()
{
	std::array<unsigned char, 64> t{};
	for (auto &z : t)
		z = '0';
	return t;
}
static constexpr std::array<unsigned char, 64> zero = zeros();

// Two "0" digits for each byte of a gap.
static void ecritTrou(std::uint64_t octets)
{
	for (std::uint64_t n = 2 * octets; n > 0 && erreur == AUCUNE;) {
		std::size_t k = n < zero.size() ? static_cast<std::size_t>(n) : zero.size();
		EcritBloc(zero.data(), k);
		n -= k;
	}
}

// Writing the group: the pieces in the order of their addresses, and in
// front of each run but the lowest the zeros of the gap below it.  A record
// of no bytes goes where its address puts it, after the records of the
// same address read before it, and has no gap of its own.  Pieces that
// follow each other in `attente` are written in one call.
static std::size_t suivant;           // the next piece to write
static std::size_t depuis, jusque;    // digits of `attente` due, not yet written
static std::uint64_t finPassee;         // the end of the last run passed
static bool finConnue;             // whether a run was passed, that `finPassee` ends

static void poseMorceau(const Morceau &m)
{
	if (m.debut != jusque) {
		EcritBloc(attente + depuis, jusque - depuis);
		depuis = m.debut;
	}
	jusque = m.fin;
}

static void passe(const Etendue &e)
{
	for (; suivant < nmorceaux; suivant++) {
		const Morceau &m = morceaux[suivant];
		if (m.adresse > e.debut || (m.adresse == e.debut && m.debut >= e.rang))
			break;
		poseMorceau(m);
	}
	EcritBloc(attente + depuis, jusque - depuis);
	depuis = jusque;
	if (finConnue)
		ecritTrou(e.debut - finPassee);
	finConnue = true;
	finPassee = e.fin;
}

static void ecritGroupe()
{
	nmorceaux += morceaux[nmorceaux].debut != rempli;
	suivant = depuis = jusque = 0;
	finConnue = false;
	if (netendues == 1 && !melanges) {  // a single run, in order: one call
		jusque = rempli;
	} else {
		for (std::size_t i = 0; i < nmorceaux; i++)
			morceaux[i].fin = i + 1 < nmorceaux ? morceaux[i + 1].debut : static_cast<std::uint32_t>(rempli);
		if (melanges)
			std::sort(morceaux, morceaux + nmorceaux, [](const Morceau &x, const Morceau &y) {
				return x.adresse < y.adresse || (x.adresse == y.adresse && x.debut < y.debut);
			});
		for (std::size_t i = 0; i < netendues; i++)
			passe(etendues[i]);
		for (; suivant < nmorceaux; suivant++)
			poseMorceau(morceaux[suivant]);
	}
	EcritBloc(attente + depuis, jusque - depuis);
}

// A break: the group is written, and another begins.  An empty group is
// left as it is: it is a new one already.  The first group that covers a
// byte places the program, which the calculator runs from its origin.
[[gnu::noinline]] static void videGroupe()
{
	if (netendues != 0 && !origineVue) {
		origineVue = true;
		aZero = bas == 0;
		if (bas != origine && bas != 0)
			signaleAdresse(ORIGINE, bas);
	}
	if (erreur == AUCUNE)
		ecritGroupe();
	nouveauGroupe();
}

inline static void finGroupe()
{
	if (donneesLues)
		videGroupe();
}

// Digits of a data record: kept in the group, within the limit.
static void retient(const unsigned char *a, std::size_t n)
{
	if (!tient(n))
		return;
	std::memcpy(attente + rempli, a, n);
	rempli += n;
}

// Digits of a word that is no data record: a break, and then written,
// within the limit.
static void ecritHorsGroupe(const unsigned char *a, std::size_t n)
{
	finGroupe();
	if (erreur != AUCUNE || !tient(n))
		return;
	EcritBloc(a, n);
	mesure();
}

// The calculator copies the program to its origin: a group may not reach
// both below it and above.
static void borne()
{
	if (bas < origine && haut > origine)
		signaleAdresse(DESSOUS, bas);
}

// The rest of a data record's head, when it does not simply follow the
// highest run: its bytes are checked against the group's and added to
// them, and the body the group would give, gaps included, must fit the
// limit.
[[gnu::noinline]] static void etend(std::uint64_t debut, unsigned compte)
{
	if (erreur != AUCUNE)
		return;
	if (compte != 0) {
		std::uint64_t fin = debut + compte, commun;
		if (netendues == 0) {
			bas = debut;
			haut = fin;
			ajoute(0, debut, fin);
		} else if (debut > haut) {
			trous += debut - haut;
			haut = fin;
			ajoute(netendues, debut, fin);
		} else if (!couvre(debut, fin, commun)) {
			signaleAdresse(CHEVAUCHE, commun);
			return;
		} else if (debut < bas) {
			trous += bas - fin;
			bas = debut;
		} else {
			trous -= compte;
		}
		borne();
	}
	mesure();
	tient(0);
}

// A data record's head (its count and address in `champs`): its piece is
// begun, and it is placed in the group.  The usual order, a record that
// starts where the highest run ends, changes no gap and so no limit.
[[gnu::always_inline]] inline static void inscrit()
{
	std::uint64_t debut = base + (static_cast<std::uint64_t>(champs) & 0xFFFF);
	unsigned compte = static_cast<unsigned>(champs >> 16);
	// The record before it is kept if it wrote digits; kept pieces follow
	// each other in `attente`, so each ends where the next begins.
	std::size_t n = nmorceaux + (morceaux[nmorceaux].debut != rempli);
	morceaux[n].adresse = debut;
	morceaux[n].debut = static_cast<std::uint32_t>(rempli);
	nmorceaux = n;
	melanges |= debut < derniere;
	derniere = debut;
	donneesLues = true;
	if (debut == haut) {
		haut += compte;
		etendues[netendues - 1].fin = haut;
		borne();
		return;
	}
	etend(debut, compte);
}

static void finjeton()
{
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

// The base is read once its 4 digits are in; a record whose characters 1
// to 12 are not all digits leaves it as it was.
static void litBase(const char *t)
{
	std::int64_t v = hexa(t + 1, longbase - 1);
	if (v >= 0)
		base = static_cast<std::uint64_t>(v & 0xFFFF) << (t[8] == '2' ? 4 : 16);
}

// A colon and eight hexadecimal digits whose type is not one Intel HEX
// defines: refused, and nothing of it written.
[[gnu::noinline]] static Genre autre(const char *t)
{
	if (hexa(t + 1, longtete - 1) < 0)
		return MOT;
	signaleType(INCONNU, t + 7);
	return MUET;
}

// A token's head t is in: what the token is.  An end-of-file record sets
// the base back to 0; a data record is placed.
[[gnu::always_inline]] inline static Genre litTete(const char *t)
{
	if (t[0] != ':')
		return MOT;
	// The two types met most, compared as they lie, then the others.
	std::uint16_t type;
	std::memcpy(&type, t + 7, sizeof type);
	if (type == deuxcars("01")) {
		base = 0;
		return MUET;
	}
	if (type == deuxcars("00")) {  // the count and address remain
		champs = hexa(t + 1, 6);
		if (champs < 0)
			return MOT;
		inscrit();
		return DONNEES;
	}
	Genre g = t[7] == '0' ? genreType[static_cast<unsigned char>(t[8])] : MOT;
	return g == MOT ? autre(t) : g;
}

// The digits [a, b) of a token: a data record's are kept in its group,
// any other word's are written where it stands.
[[gnu::always_inline]] inline static void chiffresDe(Genre g, const unsigned char *a, const unsigned char *b)
{
	if (g == DONNEES)
		traduitBloc<retient>(a, b);
	else if (g == MOT)
		traduitBloc<ecritHorsGroupe>(a, b);
}

// A whole token [a, b) within one block, read where it stands.
[[gnu::always_inline]] inline static void jetonEntier(const unsigned char *a, const unsigned char *b)
{
	if (b - a < longtete)
		return;
	const char *t = reinterpret_cast<const char *>(a);
	Genre g = litTete(t);
	if (g == BASE && b - a >= longbase)
		litBase(t);
	if (b - a > longtete + longfin)
		chiffresDe(g, a + longtete, b - longfin);
}

// The bytes [a, b) continue the digits of the current token, its last two
// bytes held back.
static void prolonge(const unsigned char *a, const unsigned char *b)
{
	if (b - a >= longfin) {
		chiffresDe(genre, retenus, retenus + garde);
		chiffresDe(genre, a, b - longfin);
		std::memcpy(retenus, b - longfin, longfin);
		garde = longfin;
	} else if (garde < longfin) {
		retenus[garde++] = *a;
	} else {
		chiffresDe(genre, retenus, retenus + 1);
		retenus[0] = retenus[1];
		retenus[1] = *a;
	}
}

// The bytes [a, b) continue the current token.
static void suite(const unsigned char *a, const unsigned char *b)
{
	if (pos < longtete) {
		if (pos == 0 && b - a >= longtete) {
			std::memcpy(entete, a, longtete);
			pos = longtete;
			a += longtete;
		} else {
			while (pos < longtete && a < b)
				entete[pos++] = static_cast<char>(*a++);
			if (pos < longtete)
				return;
		}
		genre = litTete(entete);
	}
	if (genre == BASE) {
		while (pos < longbase && a < b)
			entete[pos++] = static_cast<char>(*a++);
		if (pos == longbase) {
			litBase(entete);
			genre = MUET;
		}
		return;
	}
	if (a != b && (genre == DONNEES || genre == MOT))
		prolonge(a, b);
}

// The rest of a token that goes on from p, a piece at a time, the carriage
// returns in it removed: where it ended (at the byte that ended it, which
// is looked at again), or the block's end, when it goes on in the next.
static const unsigned char *acheve(const unsigned char *p, const unsigned char *bout)
{
	while (p < bout) {
		Classe k = classe[*p];
		if (k == OTE) {
			p++;
			continue;
		}
		if (k != ORDINAIRE) {
			finjeton();
			return p;
		}
		const unsigned char *q = blanc(p);
		while (classe[*q] == ORDINAIRE)  // a control byte or a zero
			q = blanc(q + 1);
		suite(p, q);
		p = q;
	}
	return p;
}

// The tokens of a block.  A token that CR LF, a blank, a colon or Ctrl-Z
// ends inside the block is whole here: it is taken at once, and a line end
// with it.  Any other is taken in pieces.
static bool litBloc(std::size_t n)
{
	const unsigned char *p = tampon;
	const unsigned char *bout = tampon + n;
	tampon[n] = ' ';
	if (pos != 0)
		p = acheve(p, bout);
	while (p < bout) {
		Classe k = classe[*p];
		if (k <= DEUXPOINTS) {
			const unsigned char *q = blanc(p + 1);
			std::uint16_t fin;
			std::memcpy(&fin, q, sizeof fin);
			if (fin == deuxcars("\r\n")) {
				jetonEntier(p, q);
				p = q + 2;
				continue;
			}
			while ((k = classe[*q]) == ORDINAIRE)  // a control byte or a zero
				q = blanc(q + 1);
			if (q < bout && k != OTE) {
				jetonEntier(p, q);
				p = k == BLANC ? q + 1 : q;
				continue;
			}
			suite(p, q);
			p = acheve(q, bout);
			continue;
		}
		if (k == FINTEXTE)
			return false;
		p++;
	}
	return true;
}

// The block in `tampon`, and whether the record loop has still to take it;
// whether it is the file's first, and what was read in all, and whether
// the reading reached the file's end.
static std::size_t lus;
static bool enattente;
static bool premier;
static std::uint64_t total;
static bool auBout;

// The next block of the object file into `tampon`: false at the end of the
// file, or when the read failed, even after part of a block (LECTURE).
static bool charge(FILE *objet)
{
	premier = total == 0;
	lus = std::fread(tampon, 1, longbloc, objet);
	total += lus;
	if (std::ferror(objet)) {
		signale(LECTURE);
		return false;
	}
	auBout = lus == 0;
	return lus > 0;
}

bool CommenceRecords(FILE *objet)
{
	while (charge(objet)) {
		for (std::size_t i = 0; i < lus; i++) {
			Classe k = classe[tampon[i]];
			if (k == BLANC || k == OTE)
				continue;
			enattente = true;
			if (k != DEUXPOINTS && k != FINTEXTE)
				signale(PASOBJET);
			return erreur == AUCUNE;
		}
	}
	return erreur == AUCUNE;
}

void RazRecords()
{
	finjeton();
	base = total = 0;
	origineVue = aZero = enattente = premier = auBout = false;
}

std::size_t DebutObjet(const unsigned char **octets)
{
	*octets = tampon;
	return premier ? lus : 0;
}

bool LuJusquAuBout(std::uint64_t *octets)
{
	*octets = total;
	return auBout;
}

bool PlaceAZero()
{
	return aZero;
}

bool FinitParFin(const unsigned char *texte, std::size_t n)
{
	const void *z = std::memchr(texte, ctrlz, n);
	const unsigned char *fin = z ? static_cast<const unsigned char *>(z) : texte + n;
	while (fin > texte && classe[fin[-1]] != ORDINAIRE && classe[fin[-1]] != DEUXPOINTS)
		fin--;
	const unsigned char *debut = fin;
	while (debut > texte && (classe[debut[-1]] == ORDINAIRE || classe[debut[-1]] == OTE))
		debut--;
	if (debut == texte || classe[debut[-1]] != DEUXPOINTS)
		return false;  // the last token is no record
	char tete[longtete - 1];
	int lu = 0;
	for (const unsigned char *p = debut; p < fin && lu < longtete - 1; p++)
		if (classe[*p] != OTE)
			tete[lu++] = static_cast<char>(*p);
	if (lu < longtete - 1)
		return false;
	for (char c : tete)
		if (valeur[static_cast<unsigned char>(c)] == nonchiffre)
			return false;
	return tete[6] == '0' && tete[7] == '1';
}

void LitRecords(FILE *objet)
{
	nouveauGroupe();
	bool encore = true;
	while (encore && erreur == AUCUNE && (enattente || charge(objet))) {
		enattente = false;
		encore = litBloc(lus);
	}
	finjeton();
	finGroupe();
}
