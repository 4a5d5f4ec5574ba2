// What the console program says and reads at its prompt, for the console
// program and for the web module, whose Node harness runs the same
// dialogue: the banner, the usage line, the prompt, how much of the name's
// word is read, and the blanks, in their two views.
#ifndef KOLVEN_DIALOGUE_H
#define KOLVEN_DIALOGUE_H

#include <array>

#ifndef KOLVEN_VERSION
#error "KOLVEN_VERSION, the project's major.minor, comes from the build"
#endif

constexpr char banniere[] = "KOLVEN converter v" KOLVEN_VERSION "\n(c) 2026 the KOLVEN authors\n";
constexpr char usage[] = "Syntax: KOLVEN <OBJect file> <.83P file>\n";
constexpr char invite[] = "program name (max.8 chars): ";

// Bytes of the name's word read at most: the rest of a long name typed at
// a terminal is read with it, and an input that never ends a word is not
// read forever.
constexpr int longmot = 4096;

// The blanks, one table for both views.  The name's word ends at a byte
// the C library's isspace takes (space, tab, LF, VT, FF, CR); the object
// file's tokens part at the same but CR, which its reading removes
// wherever it stands.
enum : unsigned char { BLANCNOM = 1, BLANCOBJET = 2 };
constexpr std::array<unsigned char, 256> faitBlancs()
{
	std::array<unsigned char, 256> t{};
	for (unsigned char c : {' ', '\t', '\n', '\v', '\f'})
		t[c] = BLANCNOM | BLANCOBJET;
	t['\r'] = BLANCNOM;
	return t;
}
constexpr std::array<unsigned char, 256> blancs = faitBlancs();

constexpr bool blancDuNom(unsigned char c)
{
	return blancs[c] & BLANCNOM;
}

constexpr bool blancDeLObjet(unsigned char c)
{
	return blancs[c] & BLANCOBJET;
}

#endif
