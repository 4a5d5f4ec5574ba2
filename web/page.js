'use strict';
// The module is the console program's conversion, built for WebAssembly;
// the page hands it the file's bytes and the name typed, and shows the
// program file to download or the console program's error line.  What is
// shown always belongs to the file and the name on screen: choosing or
// dropping a file, editing the name and starting a conversion take the
// last result away, and a conversion that any of them made stale shows
// nothing.
@COMMUN@
@AIDES@

// What the console program reads before its prompt, and checks first.
const premierBloc = 65536;
// The largest file the page takes: the whole file is held in the
// browser's memory, twice (its bytes, and their copy in the module's).
const plusGrand = 256 * 1024 * 1024;

const formulaire = document.getElementById('formulaire');
const entree = document.getElementById('objet');
const nom = document.getElementById('nom');
const apercu = document.getElementById('apercu');
const convertir = document.getElementById('convertir');
const resultat = document.getElementById('resultat');
const depose = document.getElementById('depose');
const invite = depose.textContent;

let kolven = null;     // the module's exports, once it is loaded
let E = null, aide = null;
let chargement = 'The converter is still loading: try again in a moment.';
let choisi = null;     // the File chosen or dropped
let lien = null;       // the object URL the link shown downloads
let tour = 0;          // changes whenever what the screen describes does
let occupe = false;    // a conversion is under way

function efface() {
	if (lien)
		URL.revokeObjectURL(lien);
	lien = null;
	resultat.replaceChildren();
}

function paragraphe(texte) {
	const p = document.createElement('p');
	p.textContent = texte;
	return p;
}

// A failure: its line, and what to do under it; announced as it appears.
function alerte(texte, conseil) {
	efface();
	const div = document.createElement('div');
	div.setAttribute('role', 'alert');
	const ligne = paragraphe(texte);
	ligne.className = 'ligne';
	div.append(ligne);
	if (conseil)
		div.append(paragraphe(conseil));
	resultat.append(div);
}

// hello.ihx gives hello.83p, a.b.ihx a.b.83p, and prog and .hex prog.83p
// and .hex.83p.
function nomProgramme(objet) {
	const point = objet.lastIndexOf('.');
	return (point > 0 ? objet.slice(0, point) : objet) + '.83p';
}

function decode(octets) {
	return new TextDecoder().decode(octets);
}

function choisit(fichier, etiquette) {
	choisi = fichier || null;
	depose.textContent = etiquette || invite;
	tour++;
	efface();
}

// A file the page cannot read, now or at all: the console's line, and the
// input cleared, so that choosing the same file again takes what it holds
// now.
function illisible(fichier, conseil) {
	alerte(ligne(kolven, E.LECTURE, fichier.name, nomProgramme(fichier.name)).trimEnd(), conseil);
	entree.value = '';
	choisi = null;
	depose.textContent = invite;
}

function refuse(fichier, e) {
	alerte(ligne(kolven, e, fichier.name, nomProgramme(fichier.name)).trimEnd(), aide[e]);
}

// The bytes of `blob`, or null when they cannot be read (the file changed
// or went away since it was chosen).
async function lit(blob) {
	try {
		return new Uint8Array(await blob.arrayBuffer());
	} catch {
		return null;
	}
}

// The beginning first, as the console program reads it before its
// prompt, so that a wrong file of any size is refused at once; then the
// whole file, read afresh, which alone is converted.  Once a later choice
// or edit has made it stale (`fait` is no longer the turn), it stops and
// shows nothing.
async function conversion(fichier, mot, fait) {
	const tete = await lit(fichier.slice(0, premierBloc));
	if (fait !== tour)
		return;
	if (!tete)
		return illisible(fichier, aide[E.LECTURE]);
	const ptete = place(kolven, tete);
	if (ptete === 0)
		return illisible(fichier, aideTaille);
	const debut = kolven.kolven_verifie(ptete, tete.length);
	kolven.kolven_libere(ptete);
	if (debut !== E.AUCUNE)
		return refuse(fichier, debut);
	if (fichier.size > plusGrand)
		return illisible(fichier, aideTaille);

	const texte = await lit(fichier);
	if (fait !== tour)
		return;
	if (!texte)
		return illisible(fichier, aide[E.LECTURE]);
	const pobjet = place(kolven, texte);
	const pnom = place(kolven, mot);
	if (pobjet === 0 || pnom === 0) {
		kolven.kolven_libere(pobjet);
		kolven.kolven_libere(pnom);
		return illisible(fichier, aideTaille);
	}
	const avant = performance.now();
	const e = kolven.kolven_convertit(pobjet, texte.length, pnom, mot.length);
	document.body.dataset.duree = (performance.now() - avant).toFixed(2);
	kolven.kolven_libere(pobjet);
	kolven.kolven_libere(pnom);
	if (e !== E.AUCUNE)
		return refuse(fichier, e);

	const programme = octets(kolven, kolven.kolven_fichier(), kolven.kolven_longueur()).slice();
	const stocke = decode(nomStocke(kolven, mot).nom);
	const a = document.createElement('a');
	lien = URL.createObjectURL(new Blob([programme], { type: 'application/octet-stream' }));
	a.href = lien;
	a.download = nomProgramme(fichier.name);
	a.id = 'programme';
	a.textContent = `Download ${a.download}: program ${stocke}, ${programme.length} bytes`;
	resultat.append(a);
	a.focus();  // Enter downloads it
}

async function convertit() {
	if (occupe)
		return;
	if (!kolven) {
		alerte(chargement);
		return;
	}
	efface();
	if (!choisi) {
		alerte('Choose an object file first.');
		entree.focus();
		return;
	}
	const mot = new TextEncoder().encode(nom.value);
	if (!(nomStocke(kolven, mot).etat & MOT)) {
		alerte('Type the program\'s name first: its first word is the name.');
		nom.focus();
		return;
	}
	occupe = true;
	convertir.setAttribute('aria-disabled', 'true');
	try {
		await conversion(choisi, mot, ++tour);
	} finally {
		// Clicks and keys that came while the conversion held the page's
		// thread are handled after it, and start nothing.
		setTimeout(() => {
			occupe = false;
			convertir.removeAttribute('aria-disabled');
		}, 0);
	}
}

// What the name typed will be stored as, as the module reads it.
function montreNom() {
	tour++;
	efface();
	if (!kolven) {
		apercu.textContent = '';
		return;
	}
	const { etat, nom: stocke } = nomStocke(kolven, new TextEncoder().encode(nom.value));
	let texte = etat & MOT ? `stored as ${decode(stocke)}` : '';
	if (etat & CARACTERE)
		texte += ': the first 8 bytes of the first word, which cut its last character in two';
	else if (etat & COUPE)
		texte += ': the first 8 bytes of the first word';
	else if (etat & SUITE)
		texte += ': the first word';
	apercu.textContent = texte;
}

// A dropped file becomes the input's own, so that the input, what a screen
// reader reads of it and the label agree.
function deposeFichier(fichier) {
	try {
		const transfert = new DataTransfer();
		transfert.items.add(fichier);
		entree.files = transfert.files;
	} catch {
		entree.value = '';  // a browser that cannot: the input shows no other file
	}
	choisit(fichier, `dropped: ${fichier.name}`);
}

entree.addEventListener('change', () => choisit(entree.files[0]));
nom.addEventListener('input', montreNom);
formulaire.addEventListener('submit', evenement => {
	evenement.preventDefault();
	convertit();
});
document.addEventListener('dragover', evenement => {
	evenement.preventDefault();
	document.body.classList.add('survol');
});
document.addEventListener('dragleave', () => document.body.classList.remove('survol'));
document.addEventListener('drop', evenement => {
	evenement.preventDefault();
	document.body.classList.remove('survol');
	const fichier = evenement.dataTransfer.files[0];
	if (fichier)
		deposeFichier(fichier);
});

(async () => {
	try {
		const module = Uint8Array.from(atob('@MODULE@'), c => c.charCodeAt(0));
		const { instance } = await WebAssembly.instantiate(module);
		instance.exports._initialize();
		E = numeros(instance.exports);
		aide = aides(E);
		kolven = instance.exports;
		montreNom();
		document.body.dataset.pret = 'oui';
	} catch (raison) {
		chargement = 'This browser cannot run the converter (it needs WebAssembly with SIMD: ' +
			`Chrome or Edge 91, Firefox 89, Safari 16.4 or later): ${raison}`;
		alerte(chargement);
		document.body.dataset.pret = 'non';
	}
})();
