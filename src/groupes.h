// The groups of data records, between the token reader (records.cpp)
// and the writer.  The data records read since the last break (the start,
// a word that wrote digits without being a data record, the end of the
// text) form a group; they may come in any order, and the group is written
// in the order of their addresses, a gap between two of them filled with
// "0" digits, when it ends.  A record that shares a byte with an earlier
// one of its group is refused (CHEVAUCHE), and so is one that makes the
// group reach both below and above the calculator's program origin
// (DESSOUS); the first group that covers a byte must start at the origin,
// or be one run from 0, a raw binary's (ORIGINE); the digits written, the group's and
// the zeros of its gaps stay within the limit (TROPLONG).
//
// The reader calls: inscrit for a data record's head, retient for its
// digits, ecritHorsGroupe for the digits of any other word (a break), and
// finGroupe at the end of the text.  What the hot route calls is inline
// here, over the group's state, which nothing else touches; the rest is in
// groupes.cpp.  Writes through the writer (EcritBloc) only.
#ifndef KOLVEN_GROUPES_H
#define KOLVEN_GROUPES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "etat.h"

// The calculator copies a program to its origin and runs it there, and a
// Z80 addresses 64 KiB: a program's text holds the digits of at most the
// bytes from the origin to FFFFh, the zero bytes of gaps included.
constexpr std::size_t origine = 0x9327;
constexpr std::size_t maxchiffres = 2 * (0x10000 - origine);

namespace groupe {

// The group's digits, in the order read.  The group never holds more than
// the program can (the limit is checked as it grows), so a fixed buffer
// holds them, and each record with a digit has a piece of it.
extern unsigned char attente[maxchiffres];
extern std::size_t rempli;           // digits held
extern std::int64_t placeRestante;   // digits the group may hold: see mesure()

struct Morceau {
	std::uint64_t adresse;   // the record's linear address
	std::uint32_t premier;   // its digits in `attente`, from premier to dernier
	std::uint32_t dernier;
};
extern Morceau morceaux[maxchiffres + 1];  // the last record read at [nmorceaux]
extern std::size_t nmorceaux;
extern bool melanges;     // whether a piece came below the one read before it
extern bool donneesLues;  // whether a data record was read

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
	std::uint64_t debut, fin;  // addresses
	std::uint32_t rang;
};
constexpr std::size_t maxetendues = maxchiffres / 2 + 2;
extern Etendue etendues[maxetendues];
extern std::size_t netendues;
extern std::uint64_t bas, haut;  // the lowest byte, and the end of the highest
extern std::uint64_t derniere;   // the address of the last data record read

void etend(std::uint64_t debut, unsigned compte);

}  // namespace groupe

void RazGroupes();       // as a run starts: no group has placed the program
void NouveauGroupe();    // an empty group
void VideGroupe();       // a break: the group is written, and another begins
void ecritHorsGroupe(const unsigned char *a, std::size_t n);

// Whether the program was placed from address 0 (a raw binary's, or no
// origin set): the first group that covers a byte is one run from 0, once
// that group has ended.
bool PlaceAZero();

// The limit, for the digits of a record: n more stay within it.
inline bool tient(std::size_t n)
{
	if (static_cast<std::int64_t>(groupe::rempli + n) <= groupe::placeRestante)
		return true;
	signale(TROPLONG);
	return false;
}

// Digits of a data record: kept in the group, within the limit.
inline void retient(const unsigned char *a, std::size_t n)
{
	if (!tient(n))
		return;
	std::memcpy(groupe::attente + groupe::rempli, a, n);
	groupe::rempli += n;
}

// The calculator copies the program to its origin: a group may not reach
// both below it and above.
inline void borne()
{
	if (groupe::bas < origine && groupe::haut > origine)
		signaleAdresse(DESSOUS, groupe::bas);
}

// A data record's head, its linear address and byte count: its piece is
// begun, and it is placed in the group.  The usual order, a record that
// starts where the highest run ends, changes no gap and so no limit.
[[gnu::always_inline]] inline void inscrit(std::uint64_t debut, unsigned compte)
{
	using namespace groupe;
	// The record before it is kept if it wrote digits; kept pieces follow
	// each other in `attente`, so each ends where the next begins.
	std::size_t n = nmorceaux + (morceaux[nmorceaux].premier != rempli);
	morceaux[n].adresse = debut;
	morceaux[n].premier = static_cast<std::uint32_t>(rempli);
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

inline void finGroupe()
{
	if (groupe::donneesLues)
		VideGroupe();
}

#endif
