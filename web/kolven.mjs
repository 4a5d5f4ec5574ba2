// node kolven.mjs OBJECT PROGRAM: the web page's module run as the console
// program runs, for all that is not the system's: the banner, the paths as
// given, the prompt, the name read as the console reads it, the same error
// lines and statuses.  The output is written only once the conversion has
// succeeded; a failure leaves an existing one as it was.  Signals,
// terminals and the cleanup of a run stopped midway are the console
// program's alone.
import fs from 'node:fs';
import path from 'node:path';
import { chaine, ligne, numeros, octets, place } from './commun.mjs';

const { instance } = await WebAssembly.instantiate(fs.readFileSync(new URL('kolven.wasm', import.meta.url)));
const kolven = instance.exports;
kolven._initialize();
// The failures this harness finds itself, by the module's numbers.
const { AUCUNE, OUVERTURE, MEMEFICHIER, CREATION, LECTURE, ECRITURE, ENTREE } = numeros(kolven);

// Messages that cannot be written change nothing, as in the console program.
function dit(texte) {
	try {
		fs.writeSync(1, texte);
	} catch {
		// a closed or full standard output
	}
}

let objetVu = '', programmeVu = '';

function echoue(e) {
	dit(ligne(kolven, e, objetVu, programmeVu));
	process.exit(kolven.kolven_statut(e));
}

// One byte of standard input, or -1 at its end (or when it is not open
// for reading); read by itself, so that nothing past the name is taken
// from a pipe.  A read that fails otherwise ends the run, as in the
// console program.
const un = new Uint8Array(1);
const attente = new Int32Array(new SharedArrayBuffer(4));
function octet() {
	for (;;) {
		try {
			return fs.readSync(0, un, 0, 1, null) === 1 ? un[0] : -1;
		} catch (e) {
			if (e.code === 'EOF' || e.code === 'EBADF')
				return -1;
			if (e.code !== 'EAGAIN' && e.code !== 'EINTR')
				echoue(ENTREE);
			Atomics.wait(attente, 0, 0, 10);
		}
	}
}

const blanc = c => kolven.kolven_blanc(c) !== 0;

// The first word of standard input, up to 4,096 bytes; from a terminal the
// rest of the line is read and dropped.
function litNom() {
	const terminal = process.stdin.isTTY === true;
	const mot = [];
	let c;
	do
		c = octet();
	while (c >= 0 && blanc(c));
	for (; c >= 0 && !blanc(c); c = octet()) {
		mot.push(c);
		if (mot.length === kolven.kolven_longmot())
			break;
	}
	while (terminal && c >= 0 && c !== 0x0A && c !== 0x0D)
		c = octet();
	return Uint8Array.from(mot);
}

dit(chaine(kolven, kolven.kolven_banniere()));
const [objet, programme] = process.argv.slice(2);
if (programme === undefined) {
	dit(chaine(kolven, kolven.kolven_usage()));
	process.exit(1);
}
objetVu = objet;
programmeVu = programme;
dit(`Input file: ${objet}\nOutput file: ${programme}\n`);

let fd;
try {
	fd = fs.openSync(objet, 'r');
} catch {
	echoue(OUVERTURE);
}

// The output as the console program finds it before its prompt: the object
// file itself, or one it cannot create or write.
let existait = false;
try {
	const s = fs.statSync(programme);
	existait = true;
	const o = fs.fstatSync(fd);
	if (s.dev === o.dev && s.ino === o.ino)
		echoue(MEMEFICHIER);
	if (!s.isFile() && !s.isCharacterDevice())
		echoue(CREATION);
	fs.accessSync(programme, fs.constants.W_OK);
} catch (e) {
	if (existait || e.code !== 'ENOENT')
		echoue(CREATION);
	try {
		fs.accessSync(path.dirname(programme), fs.constants.W_OK);
	} catch {
		echoue(CREATION);
	}
}

let texte;
try {
	texte = fs.readFileSync(fd);
} catch {
	echoue(LECTURE);
}
const pobjet = place(kolven, texte);
const debut = kolven.kolven_verifie(pobjet, texte.length);
if (debut !== AUCUNE)
	echoue(debut);

dit(chaine(kolven, kolven.kolven_invite()));
const nom = litNom();
const e = kolven.kolven_convertit(pobjet, texte.length, place(kolven, nom), nom.length);
if (e !== AUCUNE)
	echoue(e);
try {
	fs.writeFileSync(programme, octets(kolven, kolven.kolven_fichier(), kolven.kolven_longueur()));
} catch {
	if (!existait)
		fs.rmSync(programme, { force: true });
	echoue(ECRITURE);
}
