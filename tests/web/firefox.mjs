// node firefox.mjs FIREFOX: Firefox driven by puppeteer-core, for the
// browser tests, which send it one command a line on standard input, as
// JSON ({"op": ..., "args": [...]}), and read one answer a line
// ({"value": ...} or {"error": "..."}).  The operations are those the
// Selenium engines of browser.py give.  NODE_PATH names the folder
// `npm ci` installed puppeteer-core in.
import { createRequire } from 'node:module';
import readline from 'node:readline';

const require = createRequire(import.meta.url);
const puppeteer = require(require.resolve('puppeteer-core', { paths: (process.env.NODE_PATH || '').split(':') }));

const browser = await puppeteer.launch({ browser: 'firefox', executablePath: process.argv[2], headless: true });
const page = await browser.newPage();
page.setDefaultTimeout(10000);

const operations = {
	get: url => page.goto(url).then(() => null),
	script: expression => page.evaluate(expression),
	choose: async path => {
		const input = await page.$('#objet');
		await input.uploadFile(path);
		return null;
	},
	type: text => page.type('#nom', text).then(() => null),
	enter: () => page.focus('#nom').then(() => page.keyboard.press('Enter')).then(() => null),
	click: id => page.click('#' + id).then(() => null),
	size: (width, height) => page.setViewport({ width, height }).then(() => null),
	reload: () => page.reload().then(() => null),
	preload: source => page.evaluateOnNewDocument(source).then(({ identifier }) => identifier),
	unpreload: identifier => page.removeScriptToEvaluateOnNewDocument(identifier).then(() => null),
};

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
	const { op, args } = JSON.parse(line);
	let answer;
	try {
		answer = { value: (await operations[op](...args)) ?? null };
	} catch (e) {
		answer = { error: String(e) };
	}
	process.stdout.write(JSON.stringify(answer) + '\n');
}
await browser.close();
