#include "groupes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "etat.h"
#include "writer.h"

// A group's state, which groupes.h declares for its inline calls.
namespace groupe {
unsigned char attente[maxchiffres];
std::size_t rempli;
std::int64_t placeRestante;
Morceau morceaux[maxchiffres + 1];
std::size_t nmorceaux;
bool melanges;
bool donneesLues;
Etendue etendues[maxetendues];
std::size_t netendues;
std::uint64_t bas, haut;
std::uint64_t derniere;
}  // namespace groupe
using namespace groupe;

constexpr std::uint64_t pasdadresse = ~std::uint64_t{0};  // `haut` of a group with no byte
static std::uint64_t trous;      // bytes between the runs not covered
static bool origineVue;          // whether the group that places the program was checked
static bool aZero;               // and whether it starts at 0

// The limit, one check for every path: what is written, the zeros of the
// group's gaps and its digits, with n more, stay within maxchiffres.  What
// it leaves the group's digits is kept in `placeRestante`, measured again
// whenever what is written or the gaps change, so that the digits of a
// record are checked by one comparison.
static void mesure()
{
	placeRestante = static_cast<std::int64_t>(maxchiffres) - static_cast<std::int64_t>(LongCorps() + 2 * trous);
}

// The lengths of the program file can never wrap: the limit is well within
// what 16 bits count.
static_assert(longentree + maxchiffres + sizeof fermeture <= maxtaille, "the data section always fits its length word");

void NouveauGroupe()
{
	rempli = 0;
	nmorceaux = 0;
	melanges = donneesLues = false;
	morceaux[0].premier = 0;
	netendues = 0;
	bas = trous = derniere = 0;
	haut = pasdadresse;
	mesure();
}

// A new run [debut, fin) at index i of the table.
static void ajoute(std::size_t i, std::uint64_t debut, std::uint64_t fin)
{
	std::memmove(etendues + i + 1, etendues + i, (netendues - i) * sizeof *etendues);
	etendues[i] = {debut, fin, static_cast<std::uint32_t>(rempli)};
	netendues++;
}

// Adds [debut, fin), below the highest run's end, to the runs, merged with
// those it touches; false, and nothing added, if it shares a byte with one,
// the lowest it shares in `commun`.
static bool couvre(std::uint64_t debut, std::uint64_t fin, std::uint64_t &commun)
{
	// The first run that starts above debut; the one before it starts at
	// or below.
	std::size_t apres = static_cast<std::size_t>(
	    std::upper_bound(etendues, etendues + netendues, debut,
	                     [](std::uint64_t d, const Etendue &e) { return d < e.debut; }) -
	    etendues);
	Etendue *a = apres > 0 ? &etendues[apres - 1] : nullptr;
	Etendue *p = apres < netendues ? &etendues[apres] : nullptr;
	if (a && a->fin > debut) {
		commun = debut;
		return false;
	}
	if (p && p->debut < fin) {
		commun = p->debut;
		return false;
	}
	bool suit = a && a->fin == debut;
	bool touche = p && p->debut == fin;
	if (suit && touche) {
		a->fin = p->fin;
		std::memmove(p, p + 1, (netendues - apres - 1) * sizeof *etendues);
		netendues--;
	} else if (suit) {
		a->fin = fin;
	} else if (touche) {
		p->debut = debut;  // nothing lies between: the order stays
		p->rang = static_cast<std::uint32_t>(rempli);
	} else {
		ajoute(apres, debut, fin);
	}
	return true;
}

static constexpr std::array<unsigned char, 64> zeros()
{
	std::array<unsigned char, 64> t{};
	for (auto &z : t)
		z = '0';
	return t;
}
static constexpr std::array<unsigned char, 64> zero = zeros();

// Two "0" digits for each byte of a gap.
static void ecritTrou(std::uint64_t octets)
{
	for (std::uint64_t n = 2 * octets; n > 0 && erreur == AUCUNE;) {
		std::size_t k = n < zero.size() ? static_cast<std::size_t>(n) : zero.size();
		EcritBloc(zero.data(), k);
		n -= k;
	}
}

// Writing the group: the pieces in the order of their addresses, and in
// front of each run but the lowest the zeros of the gap below it.  A record
// of no bytes goes where its address puts it, after the records of the
// same address read before it, and has no gap of its own.  Pieces that
// follow each other in `attente` are written in one call.
static std::size_t suivant;           // the next piece to write
static std::size_t depuis, jusque;    // digits of `attente` due, not yet written
static std::uint64_t finPassee;         // the end of the last run passed
static bool finConnue;             // whether a run was passed, that `finPassee` ends

static void poseMorceau(const Morceau &m)
{
	if (m.premier != jusque) {
		EcritBloc(attente + depuis, jusque - depuis);
		depuis = m.premier;
	}
	jusque = m.dernier;
}

static void passe(const Etendue &e)
{
	for (; suivant < nmorceaux; suivant++) {
		const Morceau &m = morceaux[suivant];
		if (m.adresse > e.debut || (m.adresse == e.debut && m.premier >= e.rang))
			break;
		poseMorceau(m);
	}
	EcritBloc(attente + depuis, jusque - depuis);
	depuis = jusque;
	if (finConnue)
		ecritTrou(e.debut - finPassee);
	finConnue = true;
	finPassee = e.fin;
}

static void ecritGroupe()
{
	nmorceaux += morceaux[nmorceaux].premier != rempli;
	suivant = depuis = jusque = 0;
	finConnue = false;
	if (netendues == 1 && !melanges) {  // a single run, in order: one call
		jusque = rempli;
	} else {
		for (std::size_t i = 0; i < nmorceaux; i++)
			morceaux[i].dernier = i + 1 < nmorceaux ? morceaux[i + 1].premier : static_cast<std::uint32_t>(rempli);
		if (melanges)
			std::sort(morceaux, morceaux + nmorceaux, [](const Morceau &x, const Morceau &y) {
				return x.adresse < y.adresse || (x.adresse == y.adresse && x.premier < y.premier);
			});
		for (std::size_t i = 0; i < netendues; i++)
			passe(etendues[i]);
		for (; suivant < nmorceaux; suivant++)
			poseMorceau(morceaux[suivant]);
	}
	EcritBloc(attente + depuis, jusque - depuis);
}

// A break: the group is written, and another begins.  An empty group is
// left as it is: it is a new one already.  The first group that covers a
// byte places the program, which the calculator runs from its origin.  A
// raw binary made Intel HEX is one run of bytes from 0; a group at 0 with
// gaps between its records was linked there (sdcc's start-up code, its
// restart vectors apart), and cannot run at the origin.
[[gnu::noinline]] void VideGroupe()
{
	if (netendues != 0 && !origineVue) {
		origineVue = true;
		aZero = bas == 0 && netendues == 1;
		if (bas != origine && !aZero)
			signaleAdresse(ORIGINE, bas);
	}
	if (erreur == AUCUNE)
		ecritGroupe();
	NouveauGroupe();
}


// Digits of a word that is no data record: a break, and then written,
// within the limit.
void ecritHorsGroupe(const unsigned char *a, std::size_t n)
{
	finGroupe();
	if (erreur != AUCUNE || !tient(n))
		return;
	EcritBloc(a, n);
	mesure();
}

// The rest of a data record's head, when it does not simply follow the
// highest run: its bytes are checked against the group's and added to
// them, and the body the group would give, gaps included, must fit the
// limit.
[[gnu::noinline]] void groupe::etend(std::uint64_t debut, unsigned compte)
{
	if (erreur != AUCUNE)
		return;
	if (compte != 0) {
		std::uint64_t fin = debut + compte, commun;
		if (netendues == 0) {
			bas = debut;
			haut = fin;
			ajoute(0, debut, fin);
		} else if (debut > haut) {
			trous += debut - haut;
			haut = fin;
			ajoute(netendues, debut, fin);
		} else if (!couvre(debut, fin, commun)) {
			signaleAdresse(CHEVAUCHE, commun);
			return;
		} else if (debut < bas) {
			trous += bas - fin;
			bas = debut;
		} else {
			trous -= compte;
		}
		borne();
	}
	mesure();
	tient(0);
}

void RazGroupes()
{
	origineVue = aZero = false;
}

bool PlaceAZero()
{
	return aZero;
}
