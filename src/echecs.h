// Every failure a run can end with, as the user is told of it: the line
// printed, the path it names, and the exit status.  One table for every
// front end (the console program and the web page), so that each gives the
// same line for the same failure.
#ifndef KOLVEN_ECHECS_H
#define KOLVEN_ECHECS_H

#include "etat.h"

struct Echec {
	const char *ligne;  // "%L" standing for where it lies (`lieu`), then printf's format: see LigneDe
	bool objet;         // whether the path is the object file's, or the output's
	int statut;
};

// The failure `e`; AUCUNE has no line and the status 0.
const Echec &EchecDe(Erreur e);

// The line of failure `e` with where it lies filled in, printf's format
// with "%s" left for the path, if it names one; null for AUCUNE.  Made
// anew at each call.
const char *LigneDe(Erreur e);

// Its name in the Erreur enumeration ("ORIGINE").
const char *NomEchec(Erreur e);

#endif
