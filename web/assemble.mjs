// node assemble.mjs PAGE SCRIPT SHARED HELP STYLE MODULE VERSION OUT: the
// page as one file: the script with the shared module (its `export`s
// dropped), the help lines and the module in base64 put inline, and a
// Content Security Policy that allows the script and the style by their
// hashes.  The policy's 'unsafe-eval' lets Chrome before 97 and Safari
// before 16 compile the module, which they allow by no other word; as no
// script runs but the one the hash allows, nothing can call eval.  Every text is put in by a function, so that no `$` in it is
// taken as a pattern.
import crypto from 'node:crypto';
import fs from 'node:fs';

const [page, script, shared, help, style, module, version, out] = process.argv.slice(2);
const text = file => fs.readFileSync(file, 'utf8');
const hash = t => 'sha256-' + crypto.createHash('sha256').update(t, 'utf8').digest('base64');
const code = text(script)
	.replace('@COMMUN@', () => text(shared).replace(/^export /gm, ''))
	.replace('@AIDES@', () => text(help))
	.replace('@MODULE@', () => fs.readFileSync(module).toString('base64'));
const styles = text(style);
const html = text(page)
	.replace('@SCRIPT_HASH@', () => hash(code))
	.replace('@STYLE_HASH@', () => hash(styles))
	.replace('@KOLVEN_VERSION@', () => version)
	.replace('@STYLE@', () => styles)
	.replace('@SCRIPT@', () => code);
fs.writeFileSync(out, html);
