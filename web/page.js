'use strict';
// The module is the console program's conversion, built for WebAssembly;
// the page hands it the file's bytes and the name typed, and shows the
// program file to download or the console program's error line.
(async () => {
	const module = Uint8Array.from(atob('@MODULE@'), c => c.charCodeAt(0));
	const { instance } = await WebAssembly.instantiate(module);
	const kolven = instance.exports;
	kolven._initialize();

	const formulaire = document.getElementById('formulaire');
	const entree = document.getElementById('objet');
	const nom = document.getElementById('nom');
	const resultat = document.getElementById('resultat');
	let choisi = null;
	let lien = null;

	function octets(adresse, n) {
		return new Uint8Array(kolven.memory.buffer, adresse, n);
	}

	function place(donnees) {
		const p = kolven.kolven_place(donnees.length);
		octets(p, donnees.length).set(donnees);
		return p;
	}

	function montre(element) {
		if (lien)
			URL.revokeObjectURL(lien);
		lien = null;
		resultat.replaceChildren(element);
	}

	function alerte(texte) {
		const p = document.createElement('p');
		p.setAttribute('role', 'alert');
		p.textContent = texte;
		montre(p);
	}

	// hello.ihx gives hello.83p, a.b.ihx a.b.83p, and prog prog.83p.
	function nomProgramme(objet) {
		const point = objet.lastIndexOf('.');
		return (point > 0 ? objet.slice(0, point) : objet) + '.83p';
	}

	async function convertit() {
		if (!choisi) {
			alerte('Choose an object file first.');
			entree.focus();
			return;
		}
		const texte = new Uint8Array(await choisi.arrayBuffer());
		const mot = new TextEncoder().encode(nom.value);
		const debut = performance.now();
		const pobjet = place(texte), pnom = place(mot);
		const e = kolven.kolven_convertit(pobjet, texte.length, pnom, mot.length);
		const fichier = e === 0 ? octets(kolven.kolven_fichier(), kolven.kolven_longueur()).slice() : null;
		kolven.kolven_libere(pobjet);
		kolven.kolven_libere(pnom);
		document.body.dataset.duree = (performance.now() - debut).toFixed(2);
		const programme = nomProgramme(choisi.name);
		if (e !== 0) {
			const format = octets(kolven.kolven_ligne(e), 256);
			const ligne = new TextDecoder().decode(format.subarray(0, format.indexOf(0))).trimEnd();
			alerte(ligne.replace('%s', kolven.kolven_objet(e) ? choisi.name : programme));
			return;
		}
		const a = document.createElement('a');
		a.href = URL.createObjectURL(new Blob([fichier], { type: 'application/octet-stream' }));
		a.download = programme;
		a.id = 'programme';
		a.textContent = `Download ${programme} (${fichier.length} bytes)`;
		montre(a);
		lien = a.href;
		a.focus();  // Enter downloads it
	}

	const depose = document.getElementById('depose');
	const invite = depose.textContent;

	function choisit(fichier, etiquette) {
		choisi = fichier || null;
		depose.textContent = etiquette || invite;
		resultat.replaceChildren();
	}

	entree.addEventListener('change', () => choisit(entree.files[0]));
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
			choisit(fichier, `dropped: ${fichier.name}`);
	});
	document.body.dataset.pret = 'oui';
})();
