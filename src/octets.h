// The bytes of an object file as the token reader (records.cpp) takes
// them: the head's lengths, what each byte is (a class), what a token is
// once its head is known, the tables that translate digits and give
// their values, and the 16-byte vectors the scans use.  Tables only, no
// state.
#ifndef KOLVEN_OCTETS_H
#define KOLVEN_OCTETS_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "dialogue.h"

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
	TEXTE,    // no record (no colon and eight hexadecimal digits at its head): its digits are written
	DONNEES,  // a data record: placed at its address, its digits kept in the group
	BASE,     // extended segment or linear address (02, 04), its value still to read
	MUET,     // nothing more of it counts: end of file, start address, a base read, a refused type
};

static constexpr std::array<Classe, 256> faitClasses()
{
	std::array<Classe, 256> t{};
	for (int c = 0; c < 256; c++)
		if (blancDeLObjet(static_cast<unsigned char>(c)))
			t[c] = BLANC;
	t[retour] = OTE;
	t[ctrlz] = FINTEXTE;
	t[':'] = DEUXPOINTS;
	return t;
}

// The calculator's token of each byte written as it stands: a digit, the
// lower-case ones as their capitals; 0 for any other byte.
static constexpr std::array<unsigned char, 256> faitChiffresTI()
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
static constexpr std::array<unsigned char, 256> faitValeurs()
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
static constexpr std::array<Genre, 256> faitGenres()
{
	std::array<Genre, 256> t{};  // TEXTE
	t['2'] = t['4'] = BASE;
	t['3'] = t['5'] = MUET;
	return t;
}

static constexpr std::array<Classe, 256> classe = faitClasses();
static constexpr std::array<unsigned char, 256> chiffreTI = faitChiffresTI();
static constexpr std::array<unsigned char, 256> valeur = faitValeurs();
static constexpr std::array<Genre, 256> genreType = faitGenres();

// Two characters as a 16-bit word read from memory holds them.
constexpr std::uint16_t deuxcars(const char (&c)[3])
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
inline std::size_t premierVrai(std::uint64_t masque)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	return static_cast<std::size_t>(__builtin_ctzll(masque)) / 8;
#else
	return static_cast<std::size_t>(__builtin_clzll(masque)) / 8;
#endif
}

#endif
