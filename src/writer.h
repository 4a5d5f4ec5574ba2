// The TI-83 program file: its layout, the byte writer that counts the data
// section, the writing order in front of the program body, and the finishing
// pass that patches the lengths and appends the checksum.
//
// Writes to `fout` only and keeps `taille` and `checksum`.  A failed write,
// seek or read-back records ECRITURE, a data section that would pass 65535
// bytes records TROPLONG (and the byte is not written); nothing here ends
// the process.
#ifndef KOLVEN_WRITER_H
#define KOLVEN_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

static_assert(longhdr - 1 == offdata, "the file head is 53 bytes");
static_assert(longentree == 17, "the variable entry is 17 bytes");
static_assert(offlongvar2 - offnom == longnom, "the name field is 8 bytes");
static_assert(offlongvar2 - offlongvar == longtetevar, "the variable header runs from its data length to the name's end");

void EcritHeader();  // bytes 0-52, not counted
void EcritSum();     // `checksum` at the current position
void Vide();         // hands what `sortie` holds to `fout`

// Every byte goes through the writer's buffer, `sortie`, and from there to
// `fout` a buffer at a time, so that a run of bytes costs one copy.
inline void Pose(unsigned char octet)
{
	if (plein == longsortie)
		Vide();
	sortie[plein++] = octet;
}

// One data-section byte, counted.
inline void EcritCara(unsigned char cara)
{
	if (++taille == 0) {  // it was maxtaille
		taille = maxtaille;
		signale(TROPLONG);
		return;
	}
	Pose(cara);
}

// n data-section bytes, counted as EcritCara counts them one by one: the
// bytes up to the limit are written, and the first one past it is refused.
inline void EcritBloc(const unsigned char *a, std::size_t n)
{
	std::size_t place = maxtaille - taille;
	if (n > place) {
		EcritBloc(a, place);
		signale(TROPLONG);
		return;
	}
	taille = static_cast<std::uint16_t>(taille + n);
	while (n > longsortie - plein) {
		std::size_t k = longsortie - plein;
		std::memcpy(sortie + plein, a, k);
		plein = longsortie;
		a += k;
		n -= k;
		Vide();
	}
	std::memcpy(sortie + plein, a, n);
	plein += n;
}

void EcritDebut();    // all in front of the body: head, placeholders, type, name
void FinitFichier();  // patch signature and lengths, sum, append checksum

#endif
