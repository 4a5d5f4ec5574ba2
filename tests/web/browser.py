#!/usr/bin/env python3
"""browser.py ENGINE PAGE KOLVEN EXAMPLES: the web page, opened from the
disk in one browser engine (chromium, firefox, webkit or chrome80),
converts as the console program KOLVEN does, and never shows a program
other than the one its screen describes.  One table of cases, CASES, runs
in every engine: Chromium and WebKitGTK are driven by Selenium, Firefox and
a real Chrome 80 (the one the npm package chrome-aws-lambda 2.1.1 ships) by
puppeteer-core through pilote.mjs.  Each download is read from the page
itself: the test wraps URL.createObjectURL before anything is converted.

The browser, its driver and the folder of node modules come from the
environment (KOLVEN_BROWSER, KOLVEN_DRIVER, KOLVEN_NODE, NODE_PATH, and
KOLVEN_BROTLI for Chrome 80).  Exits with 77, reported as skipped, when one
of them is missing, or when KOLVEN_SKIP gives the reason."""
import json
import os
import resource
import select
import shutil
import subprocess
import sys
import tempfile
import time

engine, page, kolven, examples = sys.argv[1], *(os.path.abspath(a) for a in sys.argv[2:5])
url = 'file://' + page

# A conversion of the console program writes no more than this, and no wait
# here lasts longer than DEADLINE seconds, the tests' one deadline.
FILE_LIMIT = 64 << 20
DEADLINE = int(os.environ['KOLVEN_DEADLINE'])


def until(probe, done=bool, seconds=DEADLINE):
    """What probe() gives once done() holds of it, or at the end of
    `seconds`: the one wait here, for what a case waits for, and, for a
    moment, for what it shows does not happen."""
    end = time.monotonic() + seconds
    while True:
        value = probe()
        if done(value) or time.monotonic() > end:
            return value
        time.sleep(0.02)


def skip(why):
    print('skipped: ' + why)
    sys.exit(77)


def found(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        skip('%s names no file: %r' % (variable, path))
    return path


class Selenium:
    """Chromium or WebKitGTK through Selenium."""

    def __init__(self, work):
        try:
            from selenium import webdriver
            from selenium.webdriver.common.by import By
            from selenium.webdriver.common.keys import Keys
        except ImportError:
            skip('not found: python3-selenium')
        self.by, self.keys = By, Keys
        browser, driver = found('KOLVEN_BROWSER'), found('KOLVEN_DRIVER')
        if engine == 'chromium':
            from selenium.webdriver.chrome.service import Service
            options = webdriver.ChromeOptions()
            options.binary_location = browser
            for flag in ('--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--user-data-dir=' + os.path.join(work, 'profile')):
                options.add_argument(flag)
            if hasattr(os, 'geteuid') and os.geteuid() == 0:
                options.add_argument('--no-sandbox')  # Chromium does not start as root without it
            self.downloads = os.path.join(work, 'downloads')
            os.mkdir(self.downloads)
            options.add_experimental_option('prefs', {'download.default_directory': self.downloads,
                                                      'download.prompt_for_download': False})
            self.driver = webdriver.Chrome(service=Service(driver), options=options)
        else:
            from selenium.webdriver.webkitgtk.options import Options
            options = Options()
            options.binary_location = browser
            options.add_argument('--automation')
            self.driver = webdriver.WebKitGTK(executable_path=driver, options=options)
        self.driver.set_script_timeout(DEADLINE)
        self.driver.set_page_load_timeout(DEADLINE)

    def get(self, address):
        self.driver.get(address)

    def script(self, expression):
        return self.driver.execute_async_script(
            'const done = arguments[0]; Promise.resolve().then(() => %s)'
            '.then(done, e => done({failed: String(e)}));' % expression)

    def choose(self, path):
        self.driver.find_element(self.by.ID, 'objet').send_keys(path)

    def type(self, text):
        self.driver.find_element(self.by.ID, 'nom').send_keys(text)

    def enter(self):
        self.driver.find_element(self.by.ID, 'nom').send_keys(self.keys.ENTER)

    def click(self, ident):
        self.driver.find_element(self.by.ID, ident).click()

    def press(self, ident, button):
        """A click of the middle or the right button, by pointer actions."""
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.mouse_button import MouseButton
        actions = ActionBuilder(self.driver)
        which = MouseButton.MIDDLE if button == 'middle' else MouseButton.RIGHT
        actions.pointer_action.move_to(self.driver.find_element(self.by.ID, ident))
        actions.pointer_action.pointer_down(which).pointer_up(which)
        actions.perform()

    def size(self, width, height):
        self.driver.set_window_size(width, height)

    def reload(self):
        self.driver.refresh()

    def preload(self, source):
        """Runs source before the page's own script in every page loaded
        until unpreload, or returns None where the engine cannot."""
        if engine != 'chromium':
            return None
        return self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': source})['identifier']

    def unpreload(self, ident):
        self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument', {'identifier': ident})

    def sombre(self, oui):
        """The system's dark scheme, emulated; False where the engine cannot
        (WebKitGTK)."""
        if engine != 'chromium':
            return False
        self.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {
            'media': '', 'features': [{'name': 'prefers-color-scheme', 'value': 'dark' if oui else ''}]})
        return True

    def quit(self):
        self.driver.quit()


class Puppeteer:
    """Firefox or Chrome 80 through puppeteer-core, in pilote.mjs, a command
    a line."""

    def __init__(self, work):
        node = found('KOLVEN_NODE')
        modules = os.environ.get('NODE_PATH', '')
        needed = ('puppeteer-core', 'chrome-aws-lambda') if engine == 'chrome80' else ('puppeteer-core',)
        lock = 'tests/web/chrome80/package-lock.json' if engine == 'chrome80' else 'tests/web/package-lock.json'
        for module in needed:
            if not os.path.exists(os.path.join(modules, module)):
                skip('%s is not in NODE_PATH (%r): run npm ci with %s' % (module, modules, lock))
        where = work if engine == 'chrome80' else found('KOLVEN_BROWSER')
        if engine == 'chrome80':
            found('KOLVEN_BROTLI')
        self.process = subprocess.Popen([node, os.path.join(os.path.dirname(__file__), 'pilote.mjs'), engine, where],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, HOME=work))
        if engine == 'chrome80':
            self.downloads = os.path.join(work, 'downloads')
            os.mkdir(self.downloads)
            self.call('downloads', self.downloads)

    def call(self, op, *args):
        self.process.stdin.write(json.dumps({'op': op, 'args': args}) + '\n')
        self.process.stdin.flush()
        # Not a read without end: the answer by the deadline, or a failure.
        ready, _, _ = select.select([self.process.stdout], [], [], DEADLINE)
        if not ready:
            raise RuntimeError('pilote.mjs did not answer %s within %d seconds' % (op, DEADLINE))
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError('pilote.mjs ended')
        answer = json.loads(line)
        if 'error' in answer:
            raise RuntimeError(answer['error'])
        return answer['value']

    def get(self, address):
        self.call('get', address)

    def script(self, expression):
        return self.call('script', expression)

    def choose(self, path):
        self.call('choose', path)

    def type(self, text):
        self.call('type', text)

    def enter(self):
        self.call('enter')

    def click(self, ident):
        self.call('click', ident)

    def press(self, ident, button):
        self.call('press', ident, button)

    def size(self, width, height):
        self.call('size', width, height)

    def reload(self):
        self.call('reload')

    def preload(self, source):
        return self.call('preload', source)

    def unpreload(self, ident):
        self.call('unpreload', ident)

    def sombre(self, oui):
        return self.call('sombre', oui)

    def quit(self):
        self.process.stdin.close()
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()


# Put into the page once it is loaded: every blob a link is made for is
# kept, so that its bytes can be read back; files are dropped as a user
# drops them.
PRELUDE = '''(() => {
    const essai = window.essai = { blobs: new Map(), faits: 0, clics: [], changes: 0, lus: 0 };
    // The bytes the page reads of its files, in all; and what a test has
    // done while the page reads (essai.pendant: the read it waits for, by
    // its number from the moment it is set, and what to do as it ends).
    const contenu = Blob.prototype.arrayBuffer;
    essai.pendant = null;
    Blob.prototype.arrayBuffer = function () {
        essai.lus += this.size;
        const lu = contenu.call(this), p = essai.pendant;
        if (!p || --p.reste > 0)
            return lu;
        essai.pendant = null;
        return lu.then(v => { p.faire(); return v; });
    };
    document.getElementById('objet').addEventListener('change', () => essai.changes++);
    const cree = URL.createObjectURL.bind(URL);
    URL.createObjectURL = blob => { const u = cree(blob); essai.blobs.set(u, blob); essai.faits++; return u; };
    essai.depose = (...fichiers) => {
        const transfert = new (window.essaiDataTransfer || DataTransfer)();
        for (const [nom, texte] of fichiers)
            transfert.items.add(new File([texte], nom));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfert, bubbles: true, cancelable: true }));
    };
    // Every click on the link, and on the links the page makes to start a
    // download, as it ends: a download goes on only after one of the
    // page's that nothing prevented, within the user's activation where
    // the engine tells it.
    window.addEventListener('click', e => {
        const a = e.target;
        if (a && a.tagName === 'A' && (a.id === 'programme' || a.href.startsWith('blob:')))
            essai.clics.push({ lien: a.id === 'programme', href: a.href, nom: a.download, empeche: e.defaultPrevented,
                               actif: navigator.userActivation ? navigator.userActivation.isActive : null });
    });
    // The program offered: the page's object URL, which its link never
    // holds (`lien`, the page's own binding); its name, the link's.
    essai.etat = async () => {
        const a = document.querySelector('#resultat a'), alerte = document.querySelector('#resultat [role=alert]');
        const blob = a && essai.blobs.get(lien);
        return {
            lien: a && { texte: a.textContent, nom: (a.textContent.match(/^Download (.*?): program /) || [])[1],
                         href: a.getAttribute('href'),
                         octets: blob ? Array.from(new Uint8Array(await blob.arrayBuffer())) : null },
            alerte: alerte && Array.from(alerte.querySelectorAll('p'), p => p.textContent),
            statut: Array.from(document.querySelectorAll('#resultat [role=status]'), p => p.textContent),
            decrit: a && (a.getAttribute('aria-describedby') || '').split(' ').filter(Boolean)
                .map(i => document.getElementById(i) ? document.getElementById(i).textContent : null),
            notes: Array.from(document.querySelectorAll('#resultat > p'), p => p.textContent),
            focus: document.activeElement ? document.activeElement.id : '',
            fichiers: Array.from(document.getElementById('objet').files, f => f.name),
            etiquette: document.getElementById('depose').textContent,
            apercu: document.getElementById('apercu').textContent,
            occupe: document.getElementById('convertir').hasAttribute('aria-disabled'),
            faits: essai.faits,
            clics: essai.clics,
            changes: essai.changes,
        };
    };
    return true;
})()'''


class Test:
    def __init__(self, browser, work):
        self.b, self.work, self.failures = browser, work, []

    def check(self, what, ok):
        print(('ok: ' if ok else 'FAIL: ') + what)
        if not ok:
            self.failures.append(what)

    def js(self, expression):
        value = self.b.script(expression)
        if isinstance(value, dict) and 'failed' in value:
            raise RuntimeError('in the page: %s: %s' % (value['failed'], expression))
        return value

    def load(self, reload=False):
        """Opens the page, or loads it again, and waits until its module is
        ready or has failed."""
        if reload:
            self.b.reload()
        else:
            self.b.get(url)
        until(lambda: self.js('document.body && document.body.dataset.pret || ""'))
        self.js(PRELUDE)

    def state(self):
        return self.js('essai.etat()')

    def settled(self):
        """The page's state once no conversion is under way, and a result
        or nothing is shown."""
        return until(self.state, lambda s: not s['occupe'])

    def path(self, name, text=None):
        p = os.path.join(self.work, name)
        if text is not None:
            with open(p, 'wb') as f:
                f.write(text.encode() if isinstance(text, str) else text)
        return p

    def console(self, obj, name):
        """The program file and the error line the console program gives
        for obj (run by its name alone, as the page names it) and name."""
        out = self.path('console.83p')
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run([kolven, os.path.basename(obj), out], input=name.encode() + b'\n', capture_output=True,
                             cwd=os.path.dirname(obj), timeout=DEADLINE,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT)))
        data = list(open(out, 'rb').read()) if run.returncode == 0 else None
        lines = run.stdout.decode().rsplit('chars): ', 1)[-1].strip().splitlines()
        return data, lines[-1] if lines else ''

    def name(self, text):
        self.js('(() => { const n = document.getElementById("nom"); n.value = "";'
                ' n.dispatchEvent(new Event("input")); return true; })()')
        if text:
            self.b.type(text)

    def convert(self, obj, name, keyboard=False):
        """Chooses obj, types name, converts: the page's state after it."""
        self.b.choose(obj)
        self.name(name)
        if keyboard:
            self.b.enter()
        else:
            self.b.click('convertir')
        return self.result()

    def download(self, name):
        """Clicks the link: the bytes it downloads (in Chromium and Chrome
        80, the file it saves; elsewhere, the blob of the last click that
        nothing prevented), or None when no download went on."""
        clicks = len(self.state()['clics'])
        folder = getattr(self.b, 'downloads', None)
        target = os.path.join(folder, name) if folder else None
        if target and os.path.exists(target):
            os.remove(target)
        self.b.click('programme')
        def went(s):
            return [c for c in s['clics'][clicks:] if not c['empeche'] and not c['lien']]
        # A browser saves under a name of its own, and gives the file its
        # name once it is whole.
        s = until(self.state, lambda s: went(s) and (not target or os.path.exists(target)) or not s['lien'])
        went = went(s)
        if not went or any(c['actif'] is False for c in went) or went[-1]['nom'] != name:
            return None
        if target:
            return list(open(target, 'rb').read()) if os.path.exists(target) else None
        return self.js('essai.blobs.get(%s).arrayBuffer().then(b => Array.from(new Uint8Array(b)))'
                       % json.dumps(went[-1]['href']))

    def after_check(self, seconds=2):
        """The page's state once the link is gone, or after `seconds`: the
        file is read again before a link is taken away."""
        return until(self.state, lambda s: not s['lien'], seconds)

    def result(self):
        return until(self.state, lambda s: (s['lien'] or s['alerte']) and not s['occupe'])


def program(start, size, seed=0):
    """An object file of `size` bytes of code from `start`, 16-byte records."""
    lines = []
    for a in range(start, start + size, 16):
        n = min(16, start + size - a)
        lines.append(':%02X%04X00%sCS' % (n, a, ''.join('%02X' % ((a + i + seed) & 0xFF) for i in range(n))))
    return '\n'.join(lines + [':00000001FF', ''])


def when(path):
    """A file's modification time as the page shows it: local, the time of
    day, and the date before it unless it is today (the browser and this
    test share the time zone)."""
    t = time.localtime(os.stat(path).st_mtime)
    day = '' if time.strftime('%Y-%m-%d', t) == time.strftime('%Y-%m-%d') else time.strftime('%Y-%m-%d ', t)
    return day + time.strftime('%H:%M:%S', t)


def offered(path, stored, data):
    """The link's text for the program `data` made from the file at path:
    its code is its program length, less the closing sequence's 9 bytes,
    in digits, two a byte; what it takes in the calculator, its variable's
    data length."""
    base = os.path.basename(path)
    code = ((data[70] | data[71] << 8) - 9) // 2
    variable = data[57] | data[58] << 8
    return 'Download %s: program %s, %d bytes, %s bytes of code, %s in the calculator of about 27,000 free, ' \
        'from %s of %s' % (os.path.splitext(base)[0] + '.83p', stored, len(data), '{:,}'.format(code),
                           '{:,}'.format(variable), base, when(path))


def rewrite(path, text, keep=None):
    """Writes the file anew; with keep, an os.stat of it, its times kept as
    `touch -r` keeps them, else put 5 seconds later, so that every engine
    sees the change by its time as well."""
    with open(path, 'wb') as f:
        f.write(text.encode() if isinstance(text, str) else text)
    if keep is not None:
        os.utime(path, ns=(keep.st_atime_ns, keep.st_mtime_ns))
    else:
        later = time.time() + 5
        os.utime(path, (later, later))


HELLO = os.path.join(examples, 'hello.ihx')
OVERLAP = ':0100000001FE\n:0200000002FB\n:00000001FF\n'
# sdcc's own start-up code: a restart vector at 0, another at 8h, the code
# at 0100h.
STARTUP = ':03000000C3000139\n:01000800C92E\n:01010000C935\n:00000001FF\n'
# A valid program behind 30 MB of end records: long enough to read that a
# choice made meanwhile lands during the read.
SLOW_TAIL = ':00000001FF\n' * 2_500_000


def case_page(t):
    t.load()
    if engine == 'chrome80':
        agent = t.js('navigator.userAgent')
        t.check('the engine is Chrome 80: %r' % agent, 'Chrome/80.' in agent)
    t.check('the module is ready', t.js('document.body.dataset.pret') == 'oui')
    t.check('the page makes no request', t.js('performance.getEntriesByType("resource").length') == 0)
    t.check('the page is under 200 KB', os.path.getsize(page) < 200_000)
    t.check('the name field is labelled as the prompt',
            t.js('document.querySelector("label[for=nom]").textContent') == 'program name (max.8 chars)')
    t.check('a line says what to do without JavaScript', '<noscript>' in open(page, encoding='utf-8').read())
    t.b.click('convertir')
    s = t.state()
    t.check('with no file chosen it asks for one', bool(s['alerte']) and 'object file' in s['alerte'][0])


def case_example(t):
    t.load()
    data, _ = t.console(HELLO, 'HELLO')
    s = t.convert(HELLO, 'HELLO')
    link = s['lien'] or {}
    t.check('the example converts to the console program\'s file', link.get('octets') == data)
    t.check('the link says what it holds, and the version of the file: %r' % link.get('texte'),
            link.get('texte') == offered(HELLO, 'HELLO', data) and link.get('nom') == 'hello.83p'
            and link['texte'].startswith('Download hello.83p: program HELLO, 147 bytes, 32 bytes of code, '
                                         '75 in the calculator of about 27,000 free, from hello.ihx of '))
    t.check('the link has the focus', s['focus'] == 'programme')
    t.check('and what to do with the file is said under it: %r' % s['notes'],
            s['notes'] == ['Send hello.83p to the calculator with TiLP or TI Connect, then run it with Send(9prgmHELLO).'])
    t.check('the link downloads hello.83p', t.download('hello.83p') == data)
    for name, named in (('a.b.ihx', 'a.b.83p'), ('prog', 'prog.83p'), ('.hex', '.hex.83p')):
        s = t.convert(t.path(name, open(HELLO, 'rb').read()), 'HELLO')
        t.check('%s gives %s: %r' % (name, named, (s['lien'] or {}).get('nom')), (s['lien'] or {}).get('nom') == named)


def case_names(t):
    t.load()
    shown = {
        'ABCDEFGHIJK': 'stored as ABCDEFGH: the first 8 bytes of the first word',
        'ABCDEFGHIJ K': 'stored as ABCDEFGH: the first 8 bytes of the first word',
        'ÉCOLE': 'stored as ÉCOLE',
        'ÉÉÉÉÉ': 'stored as ÉÉÉÉ: the first 8 bytes of the first word',
        'AÉÉÉÉ': 'stored as AÉÉÉ\ufffd: the first 8 bytes of the first word, which cut its last character in two',
        '  TWO WORDS': 'stored as TWO: the first word',
    }
    for name, preview in shown.items():
        data, _ = t.console(HELLO, name)
        t.b.choose(HELLO)
        t.name(name)
        t.check('the name %r is shown as %r: %r' % (name, preview, t.state()['apercu']), t.state()['apercu'] == preview)
        t.b.click('convertir')
        s = t.result()
        t.check('the name %r as the console program takes it' % name, (s['lien'] or {}).get('octets') == data)
    # A word that begins with NUL, which no keyboard types: the field holds
    # no name before its first zero byte, and the preview shows none.
    t.js('(() => { const n = document.getElementById("nom"); n.value = "\\u0000AB";'
         ' n.dispatchEvent(new Event("input")); return true; })()')
    t.check('a name that begins with NUL is shown as empty: %r' % t.state()['apercu'],
            t.state()['apercu'] == 'stored as ')
    for name in ('', '   '):
        s = t.convert(HELLO, name)
        t.check('the name %r is asked for, in the field' % name,
                not s['lien'] and bool(s['alerte']) and 'name' in s['alerte'][0] and s['focus'] == 'nom')


def case_refusals(t):
    t.load()
    overlap = t.path('overlap.ihx', OVERLAP)
    _, line = t.console(overlap, 'X')
    s = t.convert(overlap, 'X')
    t.check('overlapping records give the console program\'s line, and a help line: %r' % s['alerte'],
            line == 'error:records overlap at 0000h in overlap.ihx' and s['alerte'] is not None and len(s['alerte']) == 2
            and s['alerte'][0] == line and not s['lien'])
    t.check('the focus stays on Convert', s['focus'] == 'convertir')
    for name, text in (('a$&b.ihx', 'hello\n'), ("x$'y.hex", '.org 9327h\n'), ('$1.ihx', program(0x9D95, 4))):
        obj = t.path(name, text)
        _, line = t.console(obj, 'X')
        s = t.convert(obj, 'X')
        t.check('%s gives the console program\'s line: %r' % (name, s['alerte']),
                s['alerte'] is not None and s['alerte'][0] == line and name in line and not s['lien'])


def case_keyboard(t):
    t.load()
    data, _ = t.console(HELLO, 'KEYS')
    s = t.convert(HELLO, 'KEYS', keyboard=True)
    t.check('Enter in the name field converts', (s['lien'] or {}).get('octets') == data)
    t.check('and gives the link the focus', s['focus'] == 'programme')


def case_largest(t):
    t.load()
    largest = t.path('largest.ihx', program(0x9327, 0x10000 - 0x9327))
    data, _ = t.console(largest, 'BIG')
    s = t.convert(largest, 'BIG')
    t.check('the largest program converts', data is not None and (s['lien'] or {}).get('octets') == data)
    print('a conversion of the largest program took %s ms in the page' % t.js('document.body.dataset.duree'))
    # From the click on Convert to the link, median of 9: the figure
    # HACKING.md gives.  Information, bounded by nothing.
    t.js('(() => { const e = window.essai; e.depart = e.fin = 0;'
         ' document.getElementById("convertir").addEventListener("click", () => { e.depart = performance.now(); }, true);'
         ' new MutationObserver(() => { if (e.depart && !e.fin && document.getElementById("programme"))'
         ' e.fin = performance.now(); }).observe(document.getElementById("resultat"), { childList: true });'
         ' return true; })()')
    durees = []
    for _ in range(9):
        t.js('(() => { window.essai.depart = window.essai.fin = 0; return true; })()')
        t.b.click('convertir')
        until(lambda: t.js('window.essai.fin'))
        durees.append(t.js('window.essai.fin - window.essai.depart'))
    print('from the click to the link, the largest program: %.1f ms, median of 9' % sorted(durees)[4])


def case_name_edited(t):
    t.load()
    s = t.convert(HELLO, 'HELLO')
    t.check('a link first', bool(s['lien']))
    t.b.type('X')
    t.check('editing the name takes the link away', not t.state()['lien'])


def case_changed_on_disk(t):
    t.load()
    obj = t.path('prog.ihx', open(HELLO, 'rb').read())
    old, _ = t.console(obj, 'PROG')
    t.check('a first conversion', (t.convert(obj, 'PROG')['lien'] or {}).get('octets') == old)
    t.path('prog.ihx', program(0x9327, 40))
    later = time.time() + 5
    os.utime(obj, (later, later))
    new, _ = t.console(obj, 'PROG')
    t.b.click('convertir')
    s = t.result()
    got = (s['lien'] or {}).get('octets')
    refused = s['alerte'] is not None and s['alerte'][0] == "error:can't read prog.ihx" and not s['fichiers']
    t.check('after the file changed: its new program or can\'t read, never the old one: %r' % s['alerte'],
            (got == new) != refused and got != old)
    s = t.convert(obj, 'PROG')
    t.check('chosen again, it gives the new program', (s['lien'] or {}).get('octets') == new)

    gone = t.path('gone.ihx', open(HELLO, 'rb').read())
    t.b.choose(gone)
    t.name('GONE')
    os.remove(gone)
    t.b.click('convertir')
    s = t.result()
    t.check('a file removed after it was chosen: can\'t read, and the file input has the focus: %r' % s['alerte'],
            s['alerte'] is not None and s['alerte'][0] == "error:can't read gone.ihx" and not s['lien']
            and s['focus'] == 'objet')


def case_dropped(t):
    t.load()
    other = program(0x9327, 20, seed=7)
    data, _ = t.console(t.path('other.ihx', other), 'DROP')
    t.b.choose(HELLO)
    t.name('DROP')
    t.js('essai.depose(["other.ihx", %s])' % json.dumps(other))
    s = t.state()
    # Where no DataTransfer can be made, the input is emptied instead.
    given = ['other.ihx'] if t.js('typeof DataTransfer') == 'function' else []
    t.check('a dropped file is the input\'s: %r' % s['fichiers'], s['fichiers'] == given)
    t.check('and the label says so', 'other.ihx' in s['etiquette'])
    t.b.click('convertir')
    s = t.result()
    t.check('the dropped file is converted', (s['lien'] or {}).get('octets') == data
            and s['lien']['nom'] == 'other.83p')


def case_stale(t):
    t.load()
    slow = t.path('slow.ihx', open(HELLO).read() + SLOW_TAIL)
    small = program(0x9327, 20, seed=3)
    data, _ = t.console(t.path('small.ihx', small), 'STALE')
    t.b.choose(slow)
    t.name('STALE')
    t.js('(() => { document.getElementById("convertir").click(); essai.depose(["small.ihx", %s]); return true; })()'
         % json.dumps(small))
    t.settled()
    s = until(t.state, lambda s: s['lien'] or s['alerte'], 0.3)  # none comes late
    t.check('a drop during a read: the first file\'s result is never shown', not s['lien'] and not s['alerte'])
    t.b.click('convertir')
    s = t.result()
    t.check('and Convert gives the dropped file\'s program', (s['lien'] or {}).get('octets') == data
            and s['lien']['nom'] == 'small.83p')

    t.b.choose(slow)
    t.js('(() => { document.getElementById("convertir").click(); const e = document.getElementById("objet");'
         ' e.value = ""; e.dispatchEvent(new Event("change")); return true; })()')
    t.settled()
    s = until(t.state, lambda s: s['lien'] or s['alerte'], 0.3)
    t.check('the selection cleared during a read: nothing shown', not s['lien'] and not s['alerte'])

    t.b.choose(slow)
    t.name('BUSY')
    before = t.state()['faits']
    t.js('(() => { const b = document.getElementById("convertir"); b.click(); b.click(); b.click();'
         ' return true; })()')
    s = t.result()
    data, _ = t.console(slow, 'BUSY')
    t.check('three clicks while busy make one conversion', s['faits'] == before + 1
            and (s['lien'] or {}).get('octets') == data)

    old = data
    t.b.choose(slow)
    t.b.click('convertir')
    t.path('slow.ihx', program(0x9327, 100, seed=5))
    new, _ = t.console(slow, 'BUSY')
    s = t.result()
    got = (s['lien'] or {}).get('octets')
    # An engine may read the file as it was, as it is, or as it stood while
    # it was rewritten (WebKitGTK has read it refused as no object file).
    t.check('a file changed during its read: one program whole, or a refusal: %r' % s['alerte'],
            got in (old, new) if s['lien'] else s['alerte'] is not None and s['alerte'][0].startswith('error:'))


def case_huge(t):
    limit = resource.getrlimit(resource.RLIMIT_FSIZE)[0]
    if limit != resource.RLIM_INFINITY and limit < 4_200_000_000:
        print('not run: a file-size limit of %d bytes forbids the huge files, sparse as they are' % limit)
        return
    t.load()
    huge = t.path('huge.ihx', b'')
    os.truncate(huge, 4_200_000_000)  # sparse: zeros, which are no record
    t.js('(() => { window.essai.lus = 0; return true; })()')
    s = t.convert(huge, 'HUGE')
    read = t.js('window.essai.lus')
    t.check('a huge wrong file is refused from its first block (%d bytes read): %r' % (read, s['alerte']),
            s['alerte'] is not None and s['alerte'][0] == 'error:huge.ihx is not an object file' and read <= 65536)
    if engine == 'chromium':  # the bound itself, in one engine: a file of 64 MiB is read, one byte more is not
        bound = 64 << 20
        end = b':00000001FF\n'
        exact = t.path('exact.ihx', end + b' ' * (bound - 2 * len(end)) + end)
        s = t.convert(exact, 'EXACT')
        t.check('a file of exactly 64 MiB is converted: %r' % s['alerte'], s['lien'] is not None)
        with open(exact, 'ab') as f:
            f.write(b' ')
        s = t.convert(exact, 'EXACT')
        t.check('and one of a byte more is not: %r' % s['alerte'],
                s['alerte'] is not None and s['alerte'][0] == "error:can't read exact.ihx")
        os.remove(exact)
    big = t.path('big.ihx', ':00000001FF\n')
    os.truncate(big, 300 << 20)
    s = t.convert(big, 'BIG')
    t.check('a file over 64 MiB: can\'t read, and why: %r' % s['alerte'],
            s['alerte'] is not None and s['alerte'][0] == "error:can't read big.ihx"
            and s['alerte'][1] == 'The page reads object files of up to 64 MiB; the console program, kolven, '
            'reads files of any size.' and not s['fichiers'])


def case_narrow(t):
    """A phone's screen: the window as narrow as the engine makes it, and
    the page laid out 320 px wide where the window cannot be (WebKitGTK's
    MiniBrowser stops at about 450)."""
    t.b.size(320, 640)
    t.load()
    name = 'a_program_with_a_long_name_that_a_student_gave_it_to_say_what_it_does.ihx'
    t.convert(t.path(name, open(HELLO, 'rb').read()), 'LONG')
    t.check('the long name\'s link is shown', t.state()['lien'] is not None)
    widest = t.js('(() => { document.documentElement.style.width = "320px";'
                  ' return Math.max(...Array.from(document.querySelectorAll("body *"),'
                  ' e => e.getBoundingClientRect().right)); })()')
    t.check('nothing is wider than a 320 px screen (the widest ends at %.0f px)' % widest, widest <= 320.5)
    # Targets a finger hits on a tablet, at every width from there.
    for width in (320, 480, 768, 1280):
        heights = t.js('(() => { document.documentElement.style.width = "%dpx";'
                       ' const h = {}; for (const i of ["objet", "nom", "convertir", "programme"])'
                       ' h[i] = document.getElementById(i).getBoundingClientRect().height;'
                       ' document.documentElement.style.width = ""; return h; })()' % width)
        t.check('at %d px, every target is 44 px high at least: %r' % (width, heights),
                all(h >= 44 for h in heights.values()))


# The lowest contrast of a text of the page with its background, and
# where: the WCAG ratio of their relative luminances.
CONTRAST = '''(() => {
    const rgb = c => (c.match(/[\\d.]+/g) || []).map(Number);
    const lin = v => (v /= 255) <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    const lum = ([r, g, b]) => 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    const fond = e => {
        for (; e; e = e.parentElement) {
            const v = rgb(getComputedStyle(e).backgroundColor);
            if (v.length === 3 || (v.length === 4 && v[3] > 0))
                return v;
        }
        return [255, 255, 255];  // the canvas, where nothing has a background
    };
    let pire = [Infinity, ''];
    for (const e of document.querySelectorAll('h1, p, label, span, a, button, input, footer, summary')) {
        if (!e.textContent.trim() && e.tagName !== 'INPUT')
            continue;
        const a = lum(rgb(getComputedStyle(e).color)), b = lum(fond(e));
        const r = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
        if (r < pire[0])
            pire = [Math.round(r * 100) / 100, e.tagName + (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className : '')];
    }
    return pire;
})()'''


def case_dark(t):
    """Every text at least 4.5:1 on its background, in the light scheme and
    in the dark one where the system asks for it."""
    for dark in (False, True):
        if dark and not t.b.sombre(True):
            print('not run: this engine cannot emulate the dark scheme')
            return
        try:
            t.load()
            t.check('the engine gives the %s scheme' % ('dark' if dark else 'light'),
                    t.js('matchMedia("(prefers-color-scheme: dark)").matches') == dark)
            shade = t.js('(() => { const v = getComputedStyle(document.body).backgroundColor.match(/[\\d.]+/g);'
                         ' return v && (v.length < 4 || +v[3] > 0) ? (+v[0] + +v[1] + +v[2]) / 3 : 255; })()')
            t.check('and the page takes it: its background %.0f of 255' % shade, (shade < 64) == dark)
            for obj, name in ((HELLO, 'hello'), (t.path('dark.ihx', ':039D9500C3989DEB\n:00000001FF\n'), 'DARK')):
                t.convert(obj, name)
                ratio, where = t.js(CONTRAST)
                t.check('%s scheme, %s: the lowest contrast is %.2f:1, at %s' % (
                    'dark' if dark else 'light', name, ratio, where), ratio >= 4.5)
        finally:
            if dark:
                t.b.sombre(False)


def case_chosen_again(t):
    """The file changed on disk and chosen again, with no failure between:
    Chromium and WebKit fire no change for the same path."""
    t.load()
    obj = t.path('again.ihx', open(HELLO, 'rb').read())
    old, _ = t.console(obj, 'AGAIN')
    t.check('a first conversion', (t.convert(obj, 'AGAIN')['lien'] or {}).get('octets') == old)
    rewrite(obj, program(0x9327, 40, seed=2))
    new, _ = t.console(obj, 'AGAIN')
    s = t.convert(obj, 'AGAIN')
    t.check('chosen again, the changed file gives its new program: %r' % s['alerte'],
            (s['lien'] or {}).get('octets') == new)


def case_focus_return(t):
    """The student goes to the editor and the assembler, and comes back: a
    link to what the file no longer is goes away, and says why."""
    t.load()
    obj = t.path('focus.ihx', open(HELLO, 'rb').read())
    data, _ = t.console(obj, 'FOCUS')
    t.convert(obj, 'FOCUS')
    t.js('(() => { window.dispatchEvent(new Event("focus")); return true; })()')
    t.check('the focus back on an unchanged file keeps its link', (t.after_check()['lien'] or {}).get('octets') == data)

    for event in ('window.dispatchEvent(new Event("focus"))', 'document.dispatchEvent(new Event("visibilitychange"))'):
        t.convert(obj, 'FOCUS')
        rewrite(obj, program(0x9327, 30, seed=len(event)))
        t.js('(() => { %s; return true; })()' % event)
        s = t.after_check(DEADLINE)
        t.check('%s after the file changed: no link, and why: %r' % (event.split('(')[0], s['alerte']),
                not s['lien'] and s['alerte'] is not None
                and s['alerte'][0].startswith('focus.ihx changed since it was converted: '))

    t.convert(obj, 'FOCUS')
    rewrite(obj, program(0x9327, 50, seed=9))
    t.check('a click on the link after the file changed downloads nothing', t.download('focus.83p') is None)
    s = t.state()
    t.check('and takes the link away, saying why: %r' % s['alerte'],
            not s['lien'] and s['alerte'] is not None and 'changed since it was converted' in s['alerte'][0])
    new, _ = t.console(obj, 'FOCUS')
    s = t.convert(obj, 'FOCUS')
    t.check('converted again, its link downloads the new program', t.download('focus.83p') == new)


def case_time_kept(t):
    """The file rewritten again and again with its time kept (`touch -r`,
    an assembler run twice in a second, a FAT stick's 2-second times):
    never a program but the new one."""
    t.load()
    obj = t.path('kept.ihx', program(0x9327, 64, seed=1))
    kept = os.stat(obj)
    t.convert(obj, 'KEPT')
    for i, size in enumerate((200, 30, 64, 500, 64)):
        rewrite(obj, program(0x9327, size, seed=10 + i), keep=kept)
        new, _ = t.console(obj, 'KEPT')
        t.js('(() => { window.dispatchEvent(new Event("focus")); return true; })()')
        link = t.after_check()['lien']
        t.check('%d bytes, time kept: the link on screen is the new program or none' % size,
                not link or link['octets'] == new)
        t.b.click('convertir')
        s = t.result()
        t.check('%d bytes, time kept: Convert gives the new program or a refusal: %r' % (size, s['alerte']),
                (s['lien'] or {}).get('octets') == new if s['lien'] else s['alerte'] is not None)
        s = t.convert(obj, 'KEPT')
        t.check('%d bytes, time kept, chosen again: the new program: %r' % (size, s['alerte']),
                (s['lien'] or {}).get('octets') == new)
    # Its last byte alone changed, the length and times kept: a file that
    # now ends in a lone colon, which the page refuses, keeps no link.
    text = open(obj, 'rb').read()
    rewrite(obj, text[:-1] + b':', keep=os.stat(obj))
    t.js('(() => { window.dispatchEvent(new Event("focus")); return true; })()')
    s = t.after_check(DEADLINE)
    t.check('its last byte changed, its time kept: the link goes: %r' % s['alerte'], not s['lien'])


def case_read_at(t):
    """Converted twice after a rewrite that kept the size and the time: the
    link names when the page read the new bytes both times, never the
    file's time over them again."""
    t.load()
    obj = t.path('again.ihx', program(0x9327, 64, seed=1))
    kept = os.stat(obj)
    t.convert(obj, 'AGAIN')
    rewrite(obj, program(0x9327, 64, seed=2), keep=kept)
    new, _ = t.console(obj, 'AGAIN')
    for turn in ('first', 'second'):
        t.b.click('convertir')
        s = t.result()
        link = s['lien'] or {}
        t.check('converted a %s time after a rewrite that kept the time: the new program, read at: %r'
                % (turn, link.get('texte')), link.get('octets') == new and ' read at ' in link.get('texte', ''))


def case_other_routes(t):
    """Past the page's own click, every route a browser offers for a link
    (a middle-click, the context menu, a drag) takes its address, before
    any check: the link holds no program there, and the page says to
    click it; a click then finds the file rewritten, its size and time
    kept, and saves nothing."""
    t.load()
    obj = t.path('routes.ihx', program(0x9327, 40, seed=1))
    kept = os.stat(obj)
    s = t.convert(obj, 'ROUTES')
    t.check('the link holds the page\'s address, no program: %r' % (s['lien'] or {}).get('href'),
            (s['lien'] or {}).get('href') == '#programme' and (s['lien'] or {}).get('octets') is not None)
    folder = getattr(t.b, 'downloads', None)
    consigne = 'Click the link, or press Enter on it, to save the program: the page checks the file first.'
    for seed, button in ((2, 'middle'), (3, 'right')):
        if button == 'right' and engine == 'webkit':
            # MiniBrowser opens its own menu for the driver's right click,
            # which then takes the keys typed: the event below stands in.
            print('skipped: a right click in WebKitGTK: its menu would take the keyboard from the page')
            continue
        if not t.state()['lien']:
            t.convert(obj, 'ROUTES')
        rewrite(obj, program(0x9327, 40, seed=seed), keep=os.stat(obj))
        clicks = len(t.state()['clics'])
        t.b.press('programme', button)

        def saved(s):
            return [c for c in s['clics'][clicks:] if not c['lien'] and not c['empeche']]
        # Watched for a moment, for a download that would come; where a
        # middle-click is a click (WebKitGTK), the file is checked and the
        # link taken away.
        s = until(t.state, lambda s: saved(s) or not s['lien'] and s['alerte'], 1.5)
        saved = saved(s)
        t.check('a %s click: no download, and what to do, or the link taken away: %r'
                % (button, s['statut'] or s['alerte']),
                not saved and not (folder and os.path.exists(os.path.join(folder, 'routes.83p')))
                and ((s['lien'] is not None and s['statut'] == [consigne])
                     or (not s['lien'] and 'changed since it was converted' in (s['alerte'] or [''])[0])))
    if not t.state()['lien']:
        t.convert(obj, 'ROUTES')
    rewrite(obj, program(0x9327, 40, seed=4), keep=os.stat(obj))
    for event in ('new DragEvent("dragstart", { bubbles: true, cancelable: true })',
                  'new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2 })'):
        prevented = t.js('(() => !document.getElementById("programme").dispatchEvent(%s))()' % event)
        t.check('%s on the link is refused' % event.split('"')[1], prevented)
    t.check('a click then finds the file rewritten and saves nothing', t.download('routes.83p') is None)
    s = t.state()
    t.check('and takes the link away: %r' % s['alerte'],
            not s['lien'] and s['alerte'] is not None and 'changed since it was converted' in s['alerte'][0])


def case_help(t):
    """The help under a refusal, for what the student did."""
    t.load()
    rows = (
        ('at8000.ihx', program(0x8000, 4), lambda h: '9D95h' not in h and 'org 9327h' in h and '-Ttext 0x9327' in h
         and 'crt0.rel prog.c' in h),
        # sdcc's own start-up code at 0, linked there or below code at 9327h.
        ('sdcc.ihx', STARTUP, lambda h: 'start-up code lies at 0000h' in h and 'crt0.rel prog.c' in h),
        ('placed.ihx', STARTUP.replace(':00000001FF\n', '') + program(0x9327, 4),
         lambda h: 'start-up code lies at 0000h' in h and 'crt0.rel prog.c' in h),
        ('data.ihx', program(0x9327, 4).replace(':00000001FF\n', '') + program(0x8000, 2),
         lambda h: 'variables placed at 8000h' in h and '--data-loc 0' in h and 'crt0.rel prog.c' in h),
        ('plus.ihx', program(0x9D95, 4), lambda h: 'TI-83 Plus' in h and 'Port it' in h and '.org 9327h' in h),
        ('token.ihx', program(0x9D93, 4), lambda h: 'TI-83 Plus' in h and 'token' in h and 'rst 28h' in h),
        ('binary.bin', b'\x3e\x01\xc9', lambda h: 'pasmo --hex' in h and 'sdldz80 with -i' in h
         and 'objcopy -I binary -O ihex --change-addresses 0x9327' in h),
        ('long.ihx', program(0x9327, 0x10000 - 0x9327) + 'X00000000ABCS\n', lambda h: '27,865 bytes' in h and '9327h' in h),
    )
    for name, text, good in rows:
        obj = t.path(name, text)
        _, line = t.console(obj, 'HELP')
        s = t.convert(obj, 'HELP')
        t.check('%s: the console\'s line and the help for it: %r' % (name, s['alerte']),
                s['alerte'] is not None and s['alerte'][0] == line and len(s['alerte']) == 2 and good(s['alerte'][1]))


def case_end_record(t):
    """A file whose last record is not its end-of-file record: the page's
    own refusal, where the console program converts it."""
    t.load()
    for name, text in (('joined.ihx', program(0x9327, 4) + ':0193310001CS\n'),
                       ('edited.ihx', program(0x9327, 4) + 'notes: built on Monday\n')):
        obj = t.path(name, text)
        data, _ = t.console(obj, 'AFTER')
        s = t.convert(obj, 'AFTER')
        t.check('%s: refused as going on after its end-of-file record, which the console program converts: %r'
                % (name, s['alerte']), data is not None and not s['lien'] and s['alerte'] is not None
                and s['alerte'][0] == 'error:%s goes on after its end-of-file record' % name
                and 'choose it again' not in s['alerte'][1] and 'kolven, which reads on' in s['alerte'][1])
    # Two object files joined with cat, each ending with its record: one
    # program, as the console program makes it.
    obj = t.path('cat.ihx', program(0x9327, 4) + program(0x932B, 4))
    data, _ = t.console(obj, 'CAT')
    s = t.convert(obj, 'CAT')
    t.check('object files joined with cat are converted: %r' % s['alerte'],
            data is not None and (s['lien'] or {}).get('octets') == data)
    for name, text in (('cut.ihx', program(0x9327, 40).replace(':00000001FF\n', '')),
                       ('midway.ihx', program(0x9327, 40)[:-30])):
        obj = t.path(name, text)
        data, _ = t.console(obj, 'CUT')
        s = t.convert(obj, 'CUT')
        t.check('%s: refused as ending before its end-of-file record, which the console program converts: %r'
                % (name, s['alerte']), data is not None and not s['lien'] and s['alerte'] == [
                    'error:%s ends before its end-of-file record' % name,
                    'It may have changed while it was read: choose it again. '
                    'Every assembler ends its Intel HEX with :00000001FF.'])
    # A file with no word: the console program makes an empty program of
    # it; the page says what is wrong with it.
    for name, text in (('nothing.ihx', ''), ('blank.ihx', ' \r\n\t\n')):
        obj = t.path(name, text)
        data, _ = t.console(obj, 'NONE')
        s = t.convert(obj, 'NONE')
        t.check('%s: refused as holding nothing, which the console program converts: %r' % (name, s['alerte']),
                data is not None and not s['lien'] and s['alerte'] == [
                    'error:%s ends before its end-of-file record' % name,
                    'The file has nothing in it, not one record. '
                    'Choose the assembler\'s Intel HEX output once it is written: pasmo writes it with --hex '
                    '(pasmo --hex prog.asm prog.hex), sdldz80 with -i.'])


def case_warnings(t):
    """A program offered with what the student should know of it."""
    t.load()
    rows = (
        ('empty.ihx', ':00000001FF\n', 'EMPTY', 'The program is empty'),
        ('raw.ihx', program(0, 4), 'RAW', 'No origin: the records start at 0'),
        ('hello.ihx', open(HELLO).read(), 'hello', 'The calculator lists names of capital letters and digits'),
        ('digit.ihx', open(HELLO).read(), '2ND', 'The calculator lists names of capital letters and digits'),
        ('dash.ihx', open(HELLO).read(), 'MY-PROG', 'The calculator lists names of capital letters and digits'),
        # A variable of 2 digits a byte and 11 more, in about 27,000 bytes
        # free, and to run, the code again.
        ('big.ihx', program(0x9327, 20000), 'BIG', 'A TI-83 cannot hold this program: its variable takes 40,011 '
         'bytes, two digits a byte of code, and the calculator has about 27,000 bytes free with nothing else stored. '
         'Make it smaller: about 13,494 bytes of code at most.'),
        ('over.ihx', program(0x9327, 13495), 'OVER', 'A TI-83 cannot hold this program: its variable takes 27,001'),
        ('held.ihx', program(0x9327, 13494), 'HELD', 'A TI-83 can hold this program but not run it: Send( copies '
         'its 13,494 bytes of code to 9327h, besides its variable\'s 26,999, and the calculator has about 27,000 '
         'bytes free with nothing else stored. Make it smaller: about 8,996 bytes of code at most.'),
        ('run.ihx', program(0x9327, 8997), 'RUN', 'A TI-83 can hold this program but not run it'),
    )
    for name, text, typed, warning in rows:
        obj = t.path(name, text)
        data, _ = t.console(obj, typed)
        s = t.convert(obj, typed)
        t.check('%s named %s: offered, with a warning and the next step: %r' % (name, typed, s['notes']),
                (s['lien'] or {}).get('octets') == data and len(s['notes']) == 2 and s['notes'][0].startswith(warning)
                and s['notes'][1].endswith('run it with Send(9prgm%s).' % typed[:8]))
    obj = t.path('fits.ihx', program(0x9327, 8996))
    s = t.convert(obj, 'FITS')
    t.check('a program that the calculator can store and run has no warning: %r' % s['notes'],
            len(s['notes']) == 1 and s['notes'][0].startswith('Send fits.83p'))


def case_described(t):
    """The warnings and the next step are the link's description, read
    with it."""
    t.load()
    s = t.convert(HELLO, 'hello')
    t.check('the link is described by what follows it: %r' % s['decrit'],
            s['decrit'] == s['notes'] and len(s['notes']) == 2 and 'Send(9prgmhello)' in s['notes'][1])
    if engine == 'chromium':
        d = t.b.driver
        root = d.execute_cdp_cmd('DOM.getDocument', {})['root']['nodeId']
        node = d.execute_cdp_cmd('DOM.querySelector', {'nodeId': root, 'selector': '#programme'})['nodeId']
        ax = d.execute_cdp_cmd('Accessibility.getPartialAXTree', {'nodeId': node, 'fetchRelatives': False})['nodes'][0]
        description = (ax.get('description') or {}).get('value', '')
        t.check('the accessibility tree reads them with the link: %r' % description,
                all(n in description for n in s['notes']))


def case_rebuilt(t):
    """Rebuilt with a later time and converted again: the link never names
    the old time over the new bytes (Firefox keeps the File of the choice,
    and the time it had)."""
    t.load()
    obj = t.path('rebuilt.ihx', program(0x9327, 16, seed=3))
    earlier = time.time() - 3600
    os.utime(obj, (earlier, earlier))
    data, _ = t.console(obj, 'REBUILT')
    s = t.convert(obj, 'REBUILT')
    old = when(obj)
    t.check('a first conversion names its time: %r' % (s['lien'] or {}).get('texte'),
            (s['lien'] or {}).get('octets') == data and s['lien']['texte'].endswith(' of ' + old))
    rewrite(obj, program(0x9327, 32, seed=4))
    new, _ = t.console(obj, 'REBUILT')
    t.b.click('convertir')
    s = t.result()
    link = s['lien'] or {}
    t.check('rebuilt, Convert: its new program, never under the old time: %r' % (link.get('texte') or s['alerte']),
            (link.get('octets') == new and not link['texte'].endswith(' of ' + old)) if link else s['alerte'] is not None)


def case_taken_away(t):
    """A link the page takes away, not the student on screen, says why;
    one the page keeps still downloads the program."""
    t.load()
    obj = t.path('again.ihx', open(HELLO, 'rb').read())
    data, _ = t.console(obj, 'AGAIN')
    why = 'again.ihx was chosen again since it was converted: convert it again.'
    t.convert(obj, 'AGAIN')
    t.b.choose(obj)  # Chromium and WebKit fire no change for the same file
    s = t.state()
    if s['lien']:
        got = t.download('again.83p')
        s = t.state()
        t.check('chosen again, a click on the old link: the program, or no link and why: %r' % s['statut'],
                (got == data and s['lien'] and not s['statut']) or (got is None and not s['lien'] and s['statut'] == [why]))
    else:
        t.check('chosen again with a change: the link goes, as any choice on screen takes it', not s['statut'])
    changes = t.convert(obj, 'AGAIN')['changes']
    t.b.choose(obj)
    t.js('(() => { window.dispatchEvent(new Event("focus")); return true; })()')
    s = t.after_check()
    chosen = s['changes'] > changes  # a choice the page saw, on screen
    t.check('the focus back after the file dialog: the link, or none and why: %r' % s['statut'],
            (s['lien'] and not s['statut']) or (not s['lien'] and s['statut'] == ([] if chosen else [why])))
    t.convert(obj, 'AGAIN')
    t.b.type('X')
    s = t.state()
    t.check('an edit of the name takes the link away with no word', not s['lien'] and not s['statut'] and not s['alerte'])


def case_dropped_during_read(t):
    """A file dropped while the page reads the one chosen, during the read
    of its first block or of the whole: nothing of the first is shown."""
    # Each would be refused as soon as it is read: a refusal of the file
    # no longer chosen would show.
    for which, text, read in (('its first block', 'not an object file\n', 1),
                              ('the whole file', program(0x9327, 40, seed=6).replace(':00000001FF\n', ''), 2)):
        t.load()
        obj = t.path('first.ihx', text)
        t.b.choose(obj)
        t.name('FIRST')
        t.js('(() => { essai.pendant = { reste: %d, faire: () => essai.depose(["second.ihx", ":00000001FF\\n"]) };'
             ' return true; })()' % read)
        t.b.click('convertir')
        until(lambda: t.js('essai.pendant') is None and not t.state()['occupe'])
        s = t.state()
        t.check('a drop during the read of %s: nothing of the first file shown: %r' % (which, s['alerte'] or s['lien']),
                'second.ihx' in s['etiquette'] and not s['lien'] and not s['alerte'])


def case_small(t):
    t.load()
    accept = t.js('document.getElementById("objet").accept').split(',')
    t.check('TASM\'s .obj files are offered with the others: %r' % accept, '.obj' in accept and '.ihx' in accept)
    t.check('the preview of the name is no live region',
            t.js('document.getElementById("apercu").hasAttribute("aria-live")') is False)
    t.js('essai.depose(["two.ihx", "x"], ["three.ihx", "y"])')
    s = t.state()
    t.check('two files dropped: the label names the one taken, and says it takes one: %r' % s['etiquette'],
            'two.ihx' in s['etiquette'] and 'three.ihx' not in s['etiquette'] and 'takes one' in s['etiquette'])
    title = t.js('(() => { document.documentElement.style.width = "160px"; const h = document.querySelector("h1");'
                 ' const r = { wide: h.scrollWidth <= h.clientWidth + 0.5,'
                 ' lines: Math.round(h.getBoundingClientRect().height / parseFloat(getComputedStyle(h).lineHeight)) };'
                 ' document.documentElement.style.width = ""; return r; })()')
    t.check('at 320 px and 200 %%, the title neither breaks nor overflows: %r' % title,
            title['wide'] and title['lines'] == 1)


def case_reload(t):
    """A file the input still shows after a reload (Firefox keeps it) is
    the one converted."""
    t.load()
    obj = t.path('reload.ihx', program(0x9327, 24, seed=4))
    data, _ = t.console(obj, 'RELOAD')
    t.b.choose(obj)
    t.load(reload=True)
    t.name('RELOAD')
    s = t.state()
    if engine == 'firefox':
        t.check('Firefox keeps the file across a reload: %r' % s['fichiers'], s['fichiers'] == ['reload.ihx'])
    if s['fichiers']:
        t.b.click('convertir')
        s = t.result()
        t.check('the file kept across a reload converts: %r' % s['alerte'], (s['lien'] or {}).get('octets') == data)


# What the page might use that its oldest browsers lack, deleted before its
# script runs (owner, name, where it is missing): the page must convert
# without them.  API checkers miss methods called on untyped values.
ABOVE_FLOOR = (
    ('Element.prototype', 'replaceChildren', 'Chrome 86, Safari 14'),
    ('Document.prototype', 'replaceChildren', 'Chrome 86, Safari 14'),
    ('window', 'DataTransfer', 'its constructor: Safari 14.0'),
    ('String.prototype', 'replaceAll', 'Chrome 85'),
    ('Array.prototype', 'at', 'Chrome 92, Firefox 90, Safari 15.4'),
    ('String.prototype', 'at', 'Chrome 92, Firefox 90, Safari 15.4'),
    ('Object.getPrototypeOf(Uint8Array.prototype)', 'at', 'Chrome 92, Firefox 90, Safari 15.4'),
    ('Array.prototype', 'findLast', 'Chrome 97, Firefox 104, Safari 15.4'),
    ('window', 'structuredClone', 'Chrome 98, Firefox 94, Safari 15.4'),
    ('Promise', 'any', 'Chrome 85, Safari 14'),
    ('window', 'AggregateError', 'Chrome 85, Safari 14'),
    ('window', 'WeakRef', 'Chrome 84, Firefox 79, Safari 14.1'),
    ('Navigator.prototype', 'userActivation', 'Firefox 120, Safari 16.4'),
    ('Blob.prototype', 'text', 'kept by Safari 14, but not needed'),
    ('Element.prototype', 'checkVisibility', 'Chrome 105, Firefox 106, Safari 17.4'),
    ('window', 'AbortSignal', 'its timeout: Chrome 103'),
)
FLOOR_SCRIPT = 'window.essaiDataTransfer = window.DataTransfer;\n' + ''.join(
    'try { delete (%s)[%s]; } catch (e) {}\n' % (owner, json.dumps(name)) for owner, name, _ in ABOVE_FLOOR)


def preloaded(t, source, why):
    ident = t.b.preload(source)
    if ident is None:
        print('not run: this driver cannot run a script before the page\'s (%s)' % why)
    return ident


def case_floor(t):
    """Without what the oldest browsers lack, the table's files convert."""
    if engine == 'chrome80':
        print('not run: Chrome 80 is the floor itself')
        return
    ident = preloaded(t, FLOOR_SCRIPT, 'the row without the APIs above the floor')
    if ident is None:
        return
    try:
        t.load()
        t.check('the APIs above the floor are gone', t.js('typeof Element.prototype.replaceChildren') == 'undefined'
                and t.js('typeof window.DataTransfer') == 'undefined')
        for case in (case_example, case_names, case_refusals, case_dropped, case_help, case_warnings):
            case(t)
    finally:
        t.b.unpreload(ident)


def case_no_webassembly(t):
    ident = preloaded(t, 'delete window.WebAssembly;', 'the row without WebAssembly')
    if ident is None:
        return
    try:
        t.load()
        s = t.state()
        t.check('without WebAssembly, one plain sentence of what works: %r' % s['alerte'], s['alerte'] == [
            'This browser does not run WebAssembly, which the converter needs; it may be turned off on this '
            'computer. The page converts in any browser of 2020 or later that runs WebAssembly, and the console '
            'program, kolven, on a computer where it can be installed.'])
        t.check('and the form cannot be used', t.js('["objet", "nom", "convertir"].every(i => document.getElementById(i).disabled)'))
        t.check('and what the browser said only under it', t.js('document.querySelector("#resultat details") !== null'))
    finally:
        t.b.unpreload(ident)


CASES = [case_page, case_example, case_names, case_refusals, case_keyboard, case_largest, case_name_edited,
         case_changed_on_disk, case_chosen_again, case_focus_return, case_time_kept, case_read_at, case_dropped,
         case_stale,
         case_help, case_end_record, case_warnings, case_described, case_rebuilt, case_taken_away,
         case_dropped_during_read, case_small,
         case_reload, case_floor, case_no_webassembly, case_huge, case_narrow, case_dark,
         # Last: a middle-click in WebKitGTK leaves the window as no other case expects it.
         case_other_routes]


def main():
    if engine not in ('chromium', 'firefox', 'webkit', 'chrome80'):
        sys.exit('browser.py: unknown engine %r' % engine)
    if os.environ.get('KOLVEN_SKIP'):
        skip(os.environ['KOLVEN_SKIP'])
    work = tempfile.mkdtemp(prefix='kolven-web-')
    browser = None
    try:
        browser = Puppeteer(work) if engine in ('firefox', 'chrome80') else Selenium(work)
        t = Test(browser, work)
        for case in CASES:
            print('-- ' + case.__name__)
            try:
                case(t)
            except Exception as e:  # one case's fault does not hide the others'
                t.check('%s ran: %s' % (case.__name__, e), False)
        # Nothing in the console, on load and through every conversion,
        # where the driver reads it (WebKit's has no log).
        if engine == 'chromium':
            logs = browser.driver.get_log('browser')
            t.check('nothing in the console: %s' % logs, not logs)
        elif isinstance(browser, Puppeteer):
            logs = browser.call('messages')
            t.check('nothing in the console: %s' % logs, not logs)
        return 1 if t.failures else 0
    finally:
        if browser:
            browser.quit()
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
