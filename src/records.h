// The object file as record tokens, and their translation into calculator
// tokens, by the rules the README states in full ("What it accepts").
//
// Reads the object file it is handed once, front to back, in blocks, and
// writes through the writer (EcritBloc).  Every carriage return is removed
// and the first Ctrl-Z ends the text; tokens part at blanks and before a
// colon.  A token's data is cut out by position and translated; data
// records are gathered in groups and written in the order of their
// addresses when a group ends.  A failure is recorded in `erreur`
// (PASOBJET, LECTURE, TROPLONG, CHEVAUCHE, DESSOUS, ORIGINE, INCONNU), and
// the loop ends once any failure is recorded.
#ifndef KOLVEN_RECORDS_H
#define KOLVEN_RECORDS_H

#include <cstddef>
#include <cstdio>

// The calculator copies a program to its origin and runs it there, and a
// Z80 addresses 64 KiB: a program's text holds the digits of at most the
// bytes from the origin to FFFFh, the zero bytes of gaps included.
constexpr std::size_t origine = 0x9327;
constexpr std::size_t maxchiffres = 2 * (0x10000 - origine);

void RazRecords();  // the reading as a run starts

// Reads `objet` up to its first word, which must begin with a colon (or
// there may be none): PASOBJET otherwise, LECTURE if the read fails.  What
// it read is the record loop's to take.
void VerifieObjet(FILE *objet);

// Every record of `objet`, up to its end; it is left open.
void LitRecords(FILE *objet);

#endif
