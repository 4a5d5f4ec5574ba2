// node assemble.mjs PAGE SCRIPT STYLE MODULE VERSION OUT: the page as one
// file, the module embedded in its script in base64, and a Content
// Security Policy that allows the script and the style by their hashes.
import crypto from 'node:crypto';
import fs from 'node:fs';

const [page, script, style, module, version, out] = process.argv.slice(2);
const hash = text => 'sha256-' + crypto.createHash('sha256').update(text, 'utf8').digest('base64');
const code = fs.readFileSync(script, 'utf8').replace('@MODULE@', fs.readFileSync(module).toString('base64'));
const styles = fs.readFileSync(style, 'utf8');
const html = fs.readFileSync(page, 'utf8')
	.replace('@SCRIPT_HASH@', hash(code))
	.replace('@STYLE_HASH@', hash(styles))
	.replace('@KOLVEN_VERSION@', version)
	.replace('@STYLE@', () => styles)
	.replace('@SCRIPT@', () => code);
fs.writeFileSync(out, html);
