// What the system layer's shared part (systeme.cpp) takes of the layer of
// one platform (systeme_posix.cpp or systeme_win.cpp, which CMake
// chooses), besides the functions of systeme.h each of those defines.
//
// A cleanup reads `etat` from the handler of a signal or of the console,
// so it is lock-free, and every change of it is made between
// retientInterruptions() and relacheInterruptions(), with those handlers
// held back.
#ifndef KOLVEN_PLATEFORME_H
#define KOLVEN_PLATEFORME_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "systeme.h"

// What a cleanup does with the output.
enum Etat : int {
	RIEN,       // none open, or complete: nothing
	CREEE,      // created by this run and not yet written: removed
	EXISTANTE,  // there before and not yet emptied: left as it was
	ENTAMEE,    // emptied by this run: emptied again and removed
};
extern std::atomic<int> etat;
static_assert(std::atomic<int>::is_always_lock_free, "the handlers read the state without a lock");

void retientInterruptions();  // holds back the handlers of signals or of the console
void relacheInterruptions();  // lets them run again
void nettoie();    // the cleanup that `etat` calls for; safe in a handler
void videGarde();  // empties a regular output and dates it 0, its name kept; safe in a handler
void ferme();      // sets `etat` to RIEN and closes what a cleanup would use
bool vide();       // empties a regular output, then marks it emptied; false, and nothing marked, if that failed

// Whether the output's name still leads to the file written: ABSENTE when
// it leads elsewhere or nowhere, INCONNUE when that cannot be checked.
enum Presence { PRESENTE, ABSENTE, INCONNUE };
Presence present();

// The writer's output reaches the disk with its `longueur` bytes (a new
// file's name with it); false if that failed.  Then its own descriptor or
// handle is closed; false if the close failed.
bool synchronise(std::uint64_t longueur);
bool fermeEcriture();

// OuvreSortie's work, with the handlers held back, and CompareSortie's.
Ouverture ouvre(Chemin programme, FILE *objet);
Ouverture compare(const unsigned char *debut, std::size_t n);

// `chemin` as printed, newly allocated, or null.
char *montre(Chemin chemin);

#endif
