// The TI-83 program file: its layout, the byte writer that counts the data
// section, the writing order in front of the program body, the closing
// sequence after it, and the finishing pass that patches the lengths and
// appends the checksum.
//
// Writes the output only (the front end opens and closes it), through a
// buffer of its own and the calls the front end gives (PrendVoie), and
// keeps the count `taille`, which every byte of the data section goes
// through EcritCara or EcritBloc to add to.  It keeps an image of what it
// wrote: the checksum is the sum of the bytes written, and the file read
// back must be those bytes.  A failed write, seek or read-back, a write
// that makes no progress and a read-back that differs record ECRITURE.
// What it is given must fit the 16-bit lengths: the records' limit sees to
// it.  Nothing here ends the process.
#ifndef KOLVEN_WRITER_H
#define KOLVEN_WRITER_H

#include <cstddef>
#include <cstdint>

#include "etat.h"

// Layout.  Every word is 16 bits, low byte first; N is the program body's
// length and the file is 74 + N bytes long.
constexpr int longhdr = 54;        // the head's 53 bytes and the zero ending their text
constexpr long offsig2 = 8;        // 1A 0A, patched once the file is complete
constexpr long offdata = 53;       // data section length: `taille`
constexpr long offvar = 55;        // data section and variable entry start
constexpr long offlongvar = 57;    // variable data length: N + 2
constexpr long offnom = 60;        // the 8 name bytes
constexpr long offlongvar2 = 68;   // variable data length again: N + 2
constexpr long offlongprg = 70;    // program length: N
constexpr long offprg = 72;        // program body
constexpr int longentree = offprg - offvar;  // variable entry, counted in `taille`
constexpr std::uint16_t maxtaille = 0xFFFF;  // the length words are 16 bits

constexpr unsigned sigfin = 0x0A1A;    // the signature's last word, 1A 0A
constexpr unsigned char longtetevar = 11;  // variable header: length, type, name
constexpr unsigned char typeprg = 0x05;   // the variable's type: a program

// Every program ends with newline, End, newline, 0000, newline, End: the
// calculator's newline token is 3F and End is D4.
constexpr unsigned char fermeture[] = {0x3F, 0xD4, 0x3F, '0', '0', '0', '0', 0x3F, 0xD4};

static_assert(longhdr - 1 == offdata, "the file head is 53 bytes");
static_assert(longentree == 17, "the variable entry is 17 bytes");
static_assert(offlongvar2 - offnom == longnom, "the name field is 8 bytes");
static_assert(offlongvar2 - offlongvar == longtetevar, "the variable header runs from its data length to the name's end");

// The longest file the writer can be given: the data section as long as
// its 16-bit length counts.  The program's limit keeps a real one shorter.
constexpr std::size_t maxfichier = offvar + maxtaille + 2;

// How the writer reaches the output.  Each call does all it is asked or
// fails: a write that makes no progress is a failure.  The console
// program gives calls on its descriptor (or handle); without them, as in
// the web module and the tests, the writer goes through `fout`'s stdio.
struct Voie {
	bool (*ecrit)(const unsigned char *a, std::size_t n);
	bool (*va)(long offset);                       // to `offset` from the file's start
	long (*lit)(unsigned char *a, std::size_t n);  // up to n bytes: 0 at the end, -1 on failure
};
// The calls, or null for `fout`'s stdio, and whether the output is a
// device, which is not read back; the front end says so as it opens it.
void PrendVoie(const Voie *voie, bool appareil);
// Whether the output is a device, as PrendVoie was told: the one owner of
// that fact, which the system layer asks too (a device is never emptied,
// removed, synced or read back, and may report any place).
bool SortieAppareil();

// The writer's buffer: bytes go to the output a buffer at a time.  A test
// build may choose a small one.
#ifndef KOLVEN_LONGSORTIE
#define KOLVEN_LONGSORTIE 4096
#endif
constexpr std::size_t longsortie = KOLVEN_LONGSORTIE;

void RazWriter();     // the writer as a run starts: nothing counted or held
void EcritCara(unsigned char cara);              // one data-section byte, counted
void EcritBloc(const unsigned char *a, std::size_t n);  // n of them, as EcritCara would
std::size_t Compte();     // data-section bytes counted so far: `taille`
std::size_t LongCorps();  // bytes of the program body written, once EcritDebut has run
std::size_t LongFichier();  // bytes of the whole file, the checksum included, once it is finished
void EcritDebut();    // all in front of the body: head, placeholders, type, name
void EcritFin();      // the closing sequence
void FinitFichier();  // patch signature and lengths, read back, append the checksum
void Verse();         // hands what the buffer holds to the output

#endif
