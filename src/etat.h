// Module-level state shared by the driver, the writer and the record
// translation.  Everything lives for the whole run and starts at zero.
//
// The driver opens and closes both streams and fills the name; the writer
// owns `taille`, `checksum` and its buffer `sortie`; the record translation
// owns `ligne` and `ligne2`.  A failure is recorded in `erreur` (the first
// one only) and the step that found it returns; `main` reports it.
#ifndef KOLVEN_ETAT_H
#define KOLVEN_ETAT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Every failure a run can end with, in the order the driver's table of
// messages follows.
enum Erreur {
	AUCUNE,       // no failure so far
	OUVERTURE,    // the object file cannot be opened
	MEMEFICHIER,  // the output is the object file
	CREATION,     // the output cannot be created, or cannot seek
	PASOBJET,     // the object file does not begin with a record
	LECTURE,      // reading the object file failed
	TROPLONG,     // the data section would pass 65535 bytes
	CHEVAUCHE,    // a data record shares a byte with another of its group
	DESSOUS,      // a group reaches both below the program's origin and above it
	INCONNU,      // a record of a type Intel HEX does not define
	ECRITURE,     // writing, seeking or reading back the output failed
	NERREURS
};

constexpr int longnom = 8;     // name field of the program variable
constexpr int longligne = 16;  // a token's head: 9 characters, 13 with a base
constexpr int longligne2 = 128; // text for `traduit`, terminating zero included
constexpr std::size_t longsortie = 4096;  // the writer's bytes not yet in `fout`

extern FILE *fin;                  // the object file, read as a stream
extern FILE *fout;                 // the program file, binary, for update
extern char nomprg[longnom];       // the name typed at the prompt
extern char ligne[longligne];      // head of a token that arrives in pieces
extern char ligne2[longligne2];    // its last bytes held back, or text to translate
extern std::uint16_t taille;       // data-section bytes written so far
extern std::uint16_t checksum;     // sum of the data section, mod 65536
extern unsigned char sortie[longsortie];  // written, not yet handed to `fout`
extern std::size_t plein;          // bytes of `sortie` in use
extern Erreur erreur;

// Records `e` unless an earlier failure was recorded already.
void signale(Erreur e);

#endif
