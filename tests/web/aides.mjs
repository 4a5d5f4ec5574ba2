// node aides.mjs MODULE AIDES MANUAL README: the manual page says what the
// page's help lines say, and the README's table of failures has a row for
// each failure's line.  Every clause of every line the page can show under
// a failure, wherever it lies, and under its own refusals and a program
// placed from 0 (a clause ends at a full stop or a colon) is in the
// manual as man renders it, in any paragraph: the manual may give a
// recipe once where the page repeats it.  The help lines are made as the
// page makes them, from aides.js and the module's numbers.  Exits with 77
// where man is missing.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { ligne, numeros } from '../../web/commun.mjs';

const [module, aidesJs, manual, readme] = process.argv.slice(2);
const { instance } = await WebAssembly.instantiate(fs.readFileSync(module));
const kolven = instance.exports;
kolven._initialize();
const E = numeros(kolven);
const n = { origine: kolven.kolven_origine(), maxoctets: kolven.kolven_maxoctets(), borne: kolven.kolven_borne() };
const { aides, aideTaille, aideZero, aideFin, aideVide, aideApres } = new Function(
	fs.readFileSync(aidesJs, 'utf8') + '\nreturn { aides, aideTaille, aideZero, aideFin, aideVide, aideApres };')();
const aide = aides(E, n);

let page;
try {
	// Wide enough that no paragraph is broken, so none is hyphenated.
	page = execFileSync('man', ['-E', 'ascii', '-l', manual],
		{ env: { ...process.env, MANWIDTH: '20000' }, timeout: Number(process.env.KOLVEN_DEADLINE) * 1000 });
} catch (e) {
	if (e.code === 'ENOENT') {
		console.log('skipped: not found: man');
		process.exit(77);
	}
	throw e;
}
const plat = t => t.replace(/\s+/g, ' ');
page = plat(page.toString());

let failed = 0;
function check(what, ok) {
	console.log((ok ? 'ok: ' : 'FAIL: ') + what);
	if (!ok)
		failed++;
}
function says(what, help) {
	for (const clause of help.split(/(?<=[.:]) /))
		check(`the manual says, ${what}: ${JSON.stringify(clause.slice(0, 60))}`, page.includes(plat(clause)));
}

// The rows of the README's table: the line of each, in a code span.
const rows = fs.readFileSync(readme, 'utf8').split('\n').filter(l => l.startsWith('| `'))
	.map(l => l.slice(3, l.indexOf('`', 3)));
// Compared without the addresses and the type, the spaces and the commas.
const sans = t => t.replace(/[0-9A-F]{4,}h|\b[0-9A-Fa-f]{2}(?= in)/g, '').replace(/[ ,]/g, '');
for (const [nom, e] of Object.entries(E)) {
	const format = ligne(kolven, e, 'OBJECT', 'PROGRAM').trim();
	if (format)
		check(`${nom}: the README has a row for ${JSON.stringify(format)}`, rows.some(r => sans(r) === sans(format)));
	const helps = [aide(e, ''), aide(e, '9D93h'), aide(e, '9D95h'), aide(e, '0000h')]
		.filter((h, i, all) => h && all.indexOf(h) === i);
	if (e === E.LECTURE)
		helps.push(aideTaille(n));
	for (const h of helps)
		says(`under ${nom}`, h);
}
for (const [what, h] of [['under a program placed from 0', aideZero(n)], ['under a file cut short', aideFin],
	['under a file with no word', aideVide(n)], ['under a file that goes on', aideApres]])
	says(what, h);
process.exit(failed ? 1 : 0);
