// The object file as record tokens, and their translation into calculator
// tokens.
//
// Reads `fin` once, front to back, in blocks; writes only through
// `EcritCara`.  Every carriage return is removed before tokens are read and
// the first Ctrl-Z ends the text, on every platform.  A token is a record
// used by position: its first 9 characters and its last 2 are dropped and
// the digits between are translated, however long it is.  Address and end
// records (":" and type 01 to 05) write nothing.  A data record (":", eight
// digits, type 00) that starts after the end of the one before it is
// preceded by "0" digits for the missing bytes; one that starts before it
// records DESORDRE.  A failed read records LECTURE; the loop also ends once
// any failure is recorded.
#ifndef KOLVEN_RECORDS_H
#define KOLVEN_RECORDS_H

// Reads `fin` up to its first word, which must begin with a colon (or
// there may be none): PASOBJET otherwise, LECTURE if the read fails.  What
// it read is the record loop's to take.
void VerifieObjet();
void LitRecords();  // every record of `fin`, up to its end
void traduit();     // `ligne2`, up to its zero, as tokens
void EcritFin();    // newline, End, newline, 0000, newline, End

#endif
