// node module.mjs MODULE RUNS OBJECT...: the seconds the web page's module
// takes to convert each object file, the median of RUNS calls, timed
// around the conversion call alone (not Node's start, not the copy into
// the module's memory), one line each.
import fs from 'node:fs';

const [module, runs, ...objects] = process.argv.slice(2);
const { instance } = await WebAssembly.instantiate(fs.readFileSync(module));
const kolven = instance.exports;
kolven._initialize();
const nom = new TextEncoder().encode('BENCH');
const pnom = kolven.kolven_place(nom.length);
new Uint8Array(kolven.memory.buffer, pnom, nom.length).set(nom);
for (const objet of objects) {
	const texte = fs.readFileSync(objet);
	const p = kolven.kolven_place(texte.length);
	new Uint8Array(kolven.memory.buffer, p, texte.length).set(texte);
	const fois = [];
	for (let i = 0; i < Number(runs); i++) {
		const debut = process.hrtime.bigint();
		const e = kolven.kolven_convertit(p, texte.length, pnom, nom.length);
		fois.push(Number(process.hrtime.bigint() - debut) / 1e9);
		if (e !== 0)
			throw new Error(`${objet}: failure ${e}`);
	}
	kolven.kolven_libere(p);
	fois.sort((a, b) => a - b);
	console.log(fois[Math.floor((fois.length - 1) / 2)].toFixed(4));
}
