// The conversion once the name is known, in the order of every run: the
// part of the file in front of the program body, the record loop, the
// closing sequence and the finishing pass.
//
// Reads `objet` to its end and closes it, and writes the whole file to
// `fout` from it and `nomprg`; `fout` stays open for the driver to close.
// A failure is left in `erreur`, and the steps after it are skipped.
#ifndef KOLVEN_CONVERSION_H
#define KOLVEN_CONVERSION_H

#include <cstdio>

void Convertit(FILE *objet);

#endif
