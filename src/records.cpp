#include "records.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "etat.h"
#include "writer.h"

constexpr int longtete = 9;   // colon, byte count, address, record type
constexpr int longfin = 2;    // the record checksum
constexpr unsigned char retour = 0x0D;
constexpr unsigned char ctrlz = 0x1A;
constexpr unsigned char jetonligne = 0x3F;  // the calculator's newline
constexpr unsigned char jetonend = 0xD4;    // End

enum Classe : unsigned char { ORDINAIRE, BLANC, OTE, FINTEXTE };

static constexpr std::array<Classe, 256> classes()
{
	std::array<Classe, 256> t{};
	for (unsigned char c : {' ', '\t', '\n', '\v', '\f'})
		t[c] = BLANC;
	t[retour] = OTE;
	t[ctrlz] = FINTEXTE;
	return t;
}

static constexpr std::array<unsigned char, 256> jetons()
{
	std::array<unsigned char, 256> t{};
	for (int c = '0'; c <= '9'; c++)
		t[c] = c;
	for (int c = 'A'; c <= 'F'; c++)
		t[c] = t[c + 'a' - 'A'] = c;
	t['\n'] = jetonligne;
	return t;
}

static constexpr std::array<Classe, 256> classe = classes();
static constexpr std::array<unsigned char, 256> jeton = jetons();

static unsigned char tampon[1 << 16];  // one block of the object file

void traduit()
{
	for (std::uint8_t index = 0; ligne2[index] != 0; index++) {
		unsigned char ch = jeton[static_cast<unsigned char>(ligne2[index])];
		if (ch != 0)
			EcritCara(ch);
	}
}

// A token is taken a byte at a time, so its length is never limited: its
// head goes to `ligne`, the last two bytes seen wait in `garde` until a
// further byte shows they are not the record checksum, and the data digits
// gather in `ligne2`.  A zero byte counts in the positions but, writing
// nothing, never reaches `ligne2`.
void LitRecords()
{
	int pos = 0;          // bytes of the current token so far, up to 11
	int n = 0;            // bytes waiting in ligne2
	bool adresse = false; // an address or end record: nothing to translate
	unsigned char garde[longfin];

	auto finjeton = [&] {
		if (n > 0) {
			ligne2[n] = 0;
			traduit();
			n = 0;
		}
		pos = 0;
		adresse = false;
	};

	std::size_t lu;
	while (erreur == AUCUNE && (lu = std::fread(tampon, 1, sizeof tampon, fin)) > 0) {
		for (std::size_t i = 0; i < lu; i++) {
			unsigned char c = tampon[i];
			switch (classe[c]) {
			case OTE:
				continue;
			case BLANC:
				if (pos > 0)
					finjeton();
				continue;
			case FINTEXTE:
				finjeton();
				return;
			case ORDINAIRE:
				break;
			}
			if (pos < longtete) {
				ligne[pos++] = c;
				if (pos == longtete)
					adresse = ligne[0] == ':' && ligne[7] == '0' && ligne[8] >= '1' && ligne[8] <= '5';
				continue;
			}
			if (adresse)
				continue;
			if (pos < longtete + longfin) {
				garde[pos++ - longtete] = c;
				continue;
			}
			if (garde[0] != 0) {
				ligne2[n++] = garde[0];
				if (n == longligne - 1) {
					ligne2[n] = 0;
					traduit();
					n = 0;
				}
			}
			garde[0] = garde[1];
			garde[1] = c;
		}
	}
	if (std::ferror(fin))
		signale(LECTURE);
	else
		finjeton();
}

void EcritFin()
{
	EcritCara(jetonligne);
	EcritCara(jetonend);
	std::strcpy(ligne2, "\n0000\n");
	traduit();
	EcritCara(jetonend);
}
