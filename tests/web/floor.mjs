// node floor.mjs script|style PAGE: the built page's script or style, as
// the page holds them, checked against the oldest browsers it runs in:
// the script by es-check (ES2020 syntax and built-ins at most), the style
// by doiuse against FLOOR.  NODE_PATH names the folder `npm ci` installed
// them in; exits with 77, reported as skipped, where it did not.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Safari 14 (iOS 14, the last of some school iPads), Chrome and Edge 80
// (Chromebooks past their last update), Firefox 78 ESR.
const FLOOR = 'safari >= 14, ios_saf >= 14, chrome >= 80, edge >= 80, firefox >= 78';

const [what, page] = process.argv.slice(2);
const attente = Number(process.env.KOLVEN_DEADLINE) * 1000;  // the tests' one deadline
const tag = { script: 'script', style: 'style' }[what];
if (!tag) {
	console.error(`floor.mjs: script or style, not ${what}`);
	process.exit(2);
}
const bins = (process.env.NODE_PATH || '').split(':').map(d => path.join(d, '.bin'));
const tool = name => bins.map(d => path.join(d, name)).find(p => fs.existsSync(p));
const checker = tool(what === 'script' ? 'es-check' : 'doiuse');
if (!checker) {
	console.log(`skipped: ${what === 'script' ? 'es-check' : 'doiuse'} is not in NODE_PATH: run npm ci with tests/web/package-lock.json`);
	process.exit(77);
}

const html = fs.readFileSync(page, 'utf8');
const parts = [...html.matchAll(new RegExp(`<${tag}>([\\s\\S]*?)</${tag}>`, 'g'))].map(m => m[1]);
if (parts.length !== 1 || parts[0].length < 100) {
	console.error(`floor.mjs: expected one inline <${tag}> in ${page}, found ${parts.length}`);
	process.exit(1);
}
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kolven-floor-'));
try {
	const file = path.join(dir, what === 'script' ? 'page.js' : 'page.css');
	fs.writeFileSync(file, parts[0]);
	if (what === 'script') {
		// Exits non-zero, and says where, for syntax or a built-in past ES2020.
		execFileSync(checker, ['es2020', file, '--checkFeatures', '--noColor'], { stdio: 'inherit', timeout: attente });
	} else {
		// Prints a line for each feature a browser of FLOOR lacks, and exits
		// 0; its tokenizer stops at what it cannot read (an apostrophe in a
		// comment), and says so only on its standard error.
		const run = spawnSync(checker, ['--browsers', FLOOR, file], { encoding: 'utf8', timeout: attente });
		const found = (run.stdout + run.stderr).trim();
		if (run.status !== 0 || found) {
			console.error(found || `doiuse exited with ${run.status}`);
			process.exit(1);
		}
	}
	console.log(`ok: the page's ${what} runs in ${FLOOR}`);
} catch (e) {
	process.exit(typeof e.status === 'number' && e.status !== 0 ? 1 : 2);
} finally {
	fs.rmSync(dir, { recursive: true, force: true });
}
