// node pilote.mjs firefox FIREFOX, or node pilote.mjs chrome80 WORK: a
// browser driven by puppeteer-core for the browser tests, which send it one
// command a line on standard input, as JSON ({"op": ..., "args": [...]}),
// and read one answer a line ({"value": ...} or {"error": "..."}).  The
// operations are those the Selenium engines of browser.py give.
//
// Firefox is the one installed, driven by puppeteer-core 24.  Chrome 80 is
// the Chromium that the npm package chrome-aws-lambda 2.1.1 ships, brotli-
// compressed with the libraries it needs: unpacked into WORK with
// Debian's brotli, and driven by puppeteer-core 2.1.1, whose own file
// upload the page's policy blocks, so that the protocol's commands set
// the file, the scripts run before the page's and the downloads.  NODE_PATH
// names the folder `npm ci` installed the engine's modules in.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';

const require = createRequire(import.meta.url);
const charge = nom => require(require.resolve(nom, { paths: (process.env.NODE_PATH || '').split(':') }));
const puppeteer = charge('puppeteer-core');
const [engine, where] = process.argv.slice(2);
// The tests' one deadline, in milliseconds: of each tool run, of the
// browser's start, of each command of the protocol and each wait of the page.
const attente = Number(process.env.KOLVEN_DEADLINE) * 1000;

// Chrome 80 into WORK/chrome80: the browser, and its libraries beside it.
function deballe(work) {
	const bin = path.join(path.dirname(require.resolve('chrome-aws-lambda/package.json',
		{ paths: (process.env.NODE_PATH || '').split(':') })), 'bin');
	const dir = path.join(work, 'chrome80');
	fs.mkdirSync(dir, { recursive: true });
	const brotli = process.env.KOLVEN_BROTLI || 'brotli';
	const chromium = path.join(dir, 'chromium');
	execFileSync(brotli, ['-d', '-f', '-o', chromium, path.join(bin, 'chromium.br')], { timeout: attente });
	fs.chmodSync(chromium, 0o755);
	for (const archive of ['aws.tar.br', 'swiftshader.tar.br']) {
		const tar = path.join(dir, archive.replace(/\.br$/, ''));
		execFileSync(brotli, ['-d', '-f', '-o', tar, path.join(bin, archive)], { timeout: attente });
		execFileSync('tar', ['-x', '-f', tar, '-C', dir], { timeout: attente });
	}
	return { chromium, libraries: [path.join(dir, 'lib'), dir].join(':') };
}

// Firefox is started again to take the dark scheme: a preference of its
// start, which no command changes.
const lanceFirefox = sombre => puppeteer.launch({
	browser: 'firefox', executablePath: where, headless: true, timeout: attente, protocolTimeout: attente,
	extraPrefsFirefox: sombre ? { 'ui.systemUsesDarkTheme': 1, 'layout.css.prefers-color-scheme.content-override': 0 } : {},
});

let browser;
if (engine === 'chrome80') {
	const { chromium, libraries } = deballe(where);
	browser = await puppeteer.launch({
		executablePath: chromium,
		headless: true,
		timeout: attente,
		args: ['--headless', '--no-sandbox', '--single-process', '--no-zygote', '--disable-gpu',
			'--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
		userDataDir: path.join(where, 'chrome80-profile'),
		env: { ...process.env, LD_LIBRARY_PATH: libraries },
	});
} else {
	browser = await lanceFirefox(false);
}
let page;
const messages = [];
async function prendPage() {
	page = (await browser.pages())[0] || await browser.newPage();
	page.setDefaultTimeout(attente);
	// What the consoles said, for the check that the page says nothing there.
	page.on('console', m => messages.push(`${m.type()}: ${m.text()}`));
	page.on('pageerror', e => messages.push(`error: ${e.message || e}`));
}
await prendPage();
// The page's own session of the protocol, which knows its objects.
const protocole = engine === 'chrome80' ? page._client : null;


const operations = {
	get: url => page.goto(url).then(() => null),
	script: expression => page.evaluate(expression),
	choose: async file => {
		const input = await page.$('#objet');
		if (protocole) {
			await protocole.send('DOM.setFileInputFiles', { files: [file], objectId: input._remoteObject.objectId });
		} else {
			await input.uploadFile(file);
		}
		return null;
	},
	type: text => page.type('#nom', text).then(() => null),
	enter: () => page.focus('#nom').then(() => page.keyboard.press('Enter')).then(() => null),
	click: id => page.click('#' + id).then(() => null),
	press: (id, button) => page.click('#' + id, { button }).then(() => null),
	size: (width, height) => page.setViewport({ width, height }).then(() => null),
	reload: () => page.reload().then(() => null),
	preload: async source => protocole
		? (await protocole.send('Page.addScriptToEvaluateOnNewDocument', { source })).identifier
		: (await page.evaluateOnNewDocument(source)).identifier,
	unpreload: identifier => (protocole
		? protocole.send('Page.removeScriptToEvaluateOnNewDocument', { identifier })
		: page.removeScriptToEvaluateOnNewDocument(identifier)).then(() => null),
	downloads: folder => protocole
		? protocole.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: folder }).then(() => true)
		: false,
	messages: () => messages.splice(0),
	// The system's dark scheme, emulated; false where the engine cannot.
	sombre: async oui => {
		const features = [{ name: 'prefers-color-scheme', value: oui ? 'dark' : '' }];
		if (protocole) {
			await protocole.send('Emulation.setEmulatedMedia', { media: '', features });
			return true;
		}
		await browser.close();
		browser = await lanceFirefox(oui);
		await prendPage();
		return true;
	},
};

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
	const { op, args } = JSON.parse(line);
	let answer;
	try {
		const value = await operations[op](...args);
		answer = { value: value === undefined ? null : value };
	} catch (e) {
		answer = { error: String(e) };
	}
	process.stdout.write(JSON.stringify(answer) + '\n');
}
await browser.close();
