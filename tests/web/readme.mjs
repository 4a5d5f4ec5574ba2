// node readme.mjs MODULE AIDES README: the README's table of failures says
// what the page's help lines say.  For every failure the page has help
// for, the README's row of that failure's line holds each line the page
// can show under it, wherever the failure lies (its code spans read as
// plain text); a row missing, or a help line that is not in it, fails.
// The lines the page shows under its own refusals and under a program
// placed from 0 are in the README too.  The help lines are made as the
// page makes them, from aides.js and the module's numbers.
import fs from 'node:fs';
import { ligne, numeros } from '../../web/commun.mjs';

const [module, aidesJs, readme] = process.argv.slice(2);
const { instance } = await WebAssembly.instantiate(fs.readFileSync(module));
const kolven = instance.exports;
kolven._initialize();
const E = numeros(kolven);
const n = { origine: kolven.kolven_origine(), maxoctets: kolven.kolven_maxoctets(), borne: kolven.kolven_borne() };
const { aides, aideTaille, aideZero, aideFin, aideApres } = new Function(
	fs.readFileSync(aidesJs, 'utf8') + '\nreturn { aides, aideTaille, aideZero, aideFin, aideApres };')();
const aide = aides(E, n);

// The rows of the failures' table: its first cell, the line in a code
// span, and the last, what to do, as plain text.
const rows = fs.readFileSync(readme, 'utf8').split('\n').filter(l => l.startsWith('| `'))
	.map(l => l.split(' | ')).map(c => ({ line: c[0].slice(3, c[0].indexOf('`', 3)), fix: c[c.length - 1].replace(/`/g, '').replace(/ \|$/, '') }));

let failed = 0;
function check(what, ok) {
	console.log((ok ? 'ok: ' : 'FAIL: ') + what);
	if (!ok)
		failed++;
}
for (const [nom, e] of Object.entries(E)) {
	const helps = [aide(e, ''), aide(e, '9D93h'), aide(e, '9D95h'), aide(e, '0000h')]
		.filter((h, i, all) => h && all.indexOf(h) === i);
	if (e === E.LECTURE)
		helps.push(aideTaille(n));
	if (helps.length === 0)
		continue;
	// The line as the README shows it, OBJECT and PROGRAM for the paths and
	// an example where the failure lies: compared without the addresses and
	// the type, the spaces and the commas.
	const sans = t => t.replace(/[0-9A-F]{4,}h|\b[0-9A-Fa-f]{2}(?= in)/g, '').replace(/[ ,]/g, '');
	const format = ligne(kolven, e, 'OBJECT', 'PROGRAM').trim();
	const row = rows.find(r => sans(r.line) === sans(format));
	check(`${nom}: a row for ${JSON.stringify(format)}`, row !== undefined);
	for (const h of helps)
		check(`${nom}: the row says ${JSON.stringify(h.slice(0, 50))}...`, row !== undefined && row.fix.includes(h));
}
const plain = fs.readFileSync(readme, 'utf8').replace(/`/g, '').replace(/\s+/g, ' ');
for (const [what, h] of [['under a program placed from 0', aideZero(n)], ['under a file cut short', aideFin],
	['under a file that goes on', aideApres]])
	check(`the README says what the page says ${what}: ${JSON.stringify(h.slice(0, 50))}...`, plain.includes(h));
process.exit(failed ? 1 : 0);
