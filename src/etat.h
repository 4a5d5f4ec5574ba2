// Module-level state shared by the driver, the writer and the record
// translation.  Everything lives for the whole run and starts at zero.
//
// The driver opens and closes both streams and fills the name; the writer
// owns `taille`, `checksum` and its buffer `sortie`; the record translation owns `ligne` and
// `ligne2`.  A failure found below `main` is recorded in `erreur` (the first
// one only) and the step that found it returns; `main` reports it.
#ifndef KOLVEN_ETAT_H
#define KOLVEN_ETAT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum Erreur {
	AUCUNE,    // no failure so far
	TROPLONG,  // the data section would pass 65535 bytes
	LECTURE,   // reading the object file failed
	DESORDRE,  // a data record starts before the end of the one before it
	ECRITURE,  // writing, seeking or reading back the output failed
};

constexpr int longnom = 8;     // name field of the program variable
constexpr int longligne = 128; // record buffers, terminating zero included
constexpr std::size_t longsortie = 4096;  // the writer's bytes not yet in `fout`

extern FILE *fin;                  // the object file, read as a stream
extern FILE *fout;                 // the program file, binary, for update
extern char nomprg[longnom];       // the name typed at the prompt
extern char ligne[longligne];      // head of the current record token
extern char ligne2[longligne];     // characters waiting for `traduit`
extern std::uint16_t taille;       // data-section bytes written so far
extern std::uint16_t checksum;     // sum of the data section, mod 65536
extern unsigned char sortie[longsortie];  // written, not yet handed to `fout`
extern std::size_t plein;          // bytes of `sortie` in use
extern Erreur erreur;

// Records `e` unless an earlier failure was recorded already.
void signale(Erreur e);

#endif
