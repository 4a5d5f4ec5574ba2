// What the web page and the Node harness share of the module: its failure
// numbers by name, bytes into and out of its memory, the name as it will
// be stored, and a failure's line with its path.  The page's build puts
// this file inline in the page's script, without its `export`s.

// The module's failure numbers, by their names in its Erreur enumeration:
// { AUCUNE: 0, OUVERTURE: 1, ... }.
export function numeros(kolven) {
	const numeros = {};
	for (let e = 0, p; (p = kolven.kolven_erreur(e)) !== 0; e++)
		numeros[chaine(kolven, p)] = e;
	return numeros;
}

// A view of `n` bytes of the module's memory; made anew each time, as the
// memory's buffer changes when it grows.
export function octets(kolven, adresse, n) {
	return new Uint8Array(kolven.memory.buffer, adresse, n);
}

// `donnees` copied into memory the module gives, or 0 when it has no room
// for them; kolven_libere gives it back.
export function place(kolven, donnees) {
	const p = kolven.kolven_place(donnees.length);
	if (p !== 0)
		octets(kolven, p, donnees.length).set(donnees);
	return p;
}

// The module's string at `p`, up to its zero byte, as UTF-8.
export function chaine(kolven, p) {
	const reste = new Uint8Array(kolven.memory.buffer, p);
	const fin = reste.indexOf(0);
	return new TextDecoder().decode(reste.subarray(0, fin < 0 ? reste.length : fin));
}

// The bits kolven_nom gives, by their names in conversion.h:
// { NOMMOT: 1, NOMCOUPE: 2, ... }.
export function bitsDuNom(kolven) {
	const bits = {};
	for (let i = 0, p; (p = kolven.kolven_bit(i)) !== 0; i++)
		bits[chaine(kolven, p)] = 1 << i;
	return bits;
}

// What the module stores of the name typed, `mot` (bytes): the bits above,
// and the stored bytes.
export function nomStocke(kolven, mot) {
	const p = place(kolven, mot);
	const bits = kolven.kolven_nom(p, mot.length);
	kolven.kolven_libere(p);
	const champ = octets(kolven, kolven.kolven_nomprg(), 8);
	const fin = champ.indexOf(0);
	return { bits, nom: champ.slice(0, fin < 0 ? 8 : fin) };
}

// The line of failure `e` with its path: the object file's or the
// output's, as the table says.  The path is put in by splitting, so that
// no character of it is taken as a pattern.
export function ligne(kolven, e, objet, programme) {
	const format = chaine(kolven, kolven.kolven_ligne(e));
	const i = format.indexOf('%s');
	const chemin = kolven.kolven_objet(e) ? objet : programme;
	return i < 0 ? format : format.slice(0, i) + chemin + format.slice(i + 2);
}
