#!/usr/bin/env python3
"""browser.py ENGINE PAGE KOLVEN EXAMPLES: the web page, opened from the
disk in one browser engine (chromium, firefox or webkit), converts as the
console program KOLVEN does, and never shows a program other than the one
its screen describes.  One table of cases, CASES, runs in every engine:
Chromium and WebKitGTK are driven by Selenium, Firefox by puppeteer-core
through firefox.mjs.  Each download is read from the page itself: the test
wraps URL.createObjectURL before anything is converted.

The browser, its driver and the folder of node modules come from the
environment (KOLVEN_BROWSER, KOLVEN_DRIVER, KOLVEN_NODE, NODE_PATH).  Exits
with 77, reported as skipped, when one of them is missing, or when
KOLVEN_SKIP gives the reason."""
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

engine, page, kolven, examples = sys.argv[1], *(os.path.abspath(a) for a in sys.argv[2:5])
url = 'file://' + page

# A conversion of the console program writes no more than this, and no wait
# here lasts longer than DEADLINE seconds.
FILE_LIMIT = 64 << 20
DEADLINE = 20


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

    def size(self, width, height):
        self.driver.set_window_size(width, height)

    def quit(self):
        self.driver.quit()


class Puppeteer:
    """Firefox through puppeteer-core, in firefox.mjs, a command a line."""

    def __init__(self, work):
        browser, node = found('KOLVEN_BROWSER'), found('KOLVEN_NODE')
        modules = os.environ.get('NODE_PATH', '')
        if not os.path.exists(os.path.join(modules, 'puppeteer-core')):
            skip('puppeteer-core is not in NODE_PATH (%r): run npm ci with tests/web/package-lock.json' % modules)
        self.process = subprocess.Popen([node, os.path.join(os.path.dirname(__file__), 'firefox.mjs'), browser],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=dict(os.environ, HOME=work))

    def call(self, op, *args):
        self.process.stdin.write(json.dumps({'op': op, 'args': args}) + '\n')
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError('firefox.mjs ended')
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

    def size(self, width, height):
        self.call('size', width, height)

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
    const essai = window.essai = { blobs: new Map(), faits: 0 };
    const cree = URL.createObjectURL.bind(URL);
    URL.createObjectURL = blob => { const u = cree(blob); essai.blobs.set(u, blob); essai.faits++; return u; };
    essai.depose = (nom, texte) => {
        const transfert = new DataTransfer();
        transfert.items.add(new File([texte], nom));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfert, bubbles: true, cancelable: true }));
    };
    essai.etat = async () => {
        const a = document.querySelector('#resultat a'), alerte = document.querySelector('#resultat [role=alert]');
        const blob = a && essai.blobs.get(a.href);
        return {
            lien: a && { texte: a.textContent, nom: a.download,
                         octets: blob ? Array.from(new Uint8Array(await blob.arrayBuffer())) : null },
            alerte: alerte && Array.from(alerte.querySelectorAll('p'), p => p.textContent),
            focus: document.activeElement ? document.activeElement.id : '',
            fichiers: Array.from(document.getElementById('objet').files, f => f.name),
            etiquette: document.getElementById('depose').textContent,
            apercu: document.getElementById('apercu').textContent,
            occupe: document.getElementById('convertir').hasAttribute('aria-disabled'),
            faits: essai.faits,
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

    def load(self):
        self.b.get(url)
        deadline = time.monotonic() + DEADLINE
        while self.js('document.body.dataset.pret || ""') != 'oui' and time.monotonic() < deadline:
            time.sleep(0.05)
        self.js(PRELUDE)

    def state(self):
        return self.js('essai.etat()')

    def settled(self):
        """The page's state once no conversion is under way, and a result
        or nothing is shown."""
        deadline = time.monotonic() + DEADLINE
        while True:
            s = self.state()
            if not s['occupe'] or time.monotonic() > deadline:
                return s
            time.sleep(0.02)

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

    def result(self):
        deadline = time.monotonic() + DEADLINE
        while True:
            s = self.state()
            if (s['lien'] or s['alerte']) and not s['occupe'] or time.monotonic() > deadline:
                return s
            time.sleep(0.02)


def program(start, size, seed=0):
    """An object file of `size` bytes of code from `start`, 16-byte records."""
    lines = []
    for a in range(start, start + size, 16):
        n = min(16, start + size - a)
        lines.append(':%02X%04X00%sCS' % (n, a, ''.join('%02X' % ((a + i + seed) & 0xFF) for i in range(n))))
    return '\n'.join(lines + [':00000001FF', ''])


HELLO = os.path.join(examples, 'hello.ihx')
OVERLAP = ':0100000001FE\n:0200000002FB\n:00000001FF\n'
# A valid program behind 30 MB of end records: long enough to read that a
# choice made meanwhile lands during the read.
SLOW_TAIL = ':00000001FF\n' * 2_500_000


def case_page(t):
    t.load()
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
    t.check('the link says what it holds: %r' % link.get('texte'),
            link.get('texte') == 'Download hello.83p: program HELLO, 147 bytes' and link.get('nom') == 'hello.83p')
    t.check('the link has the focus', s['focus'] == 'programme')
    if engine == 'chromium':
        t.b.click('programme')
        target = os.path.join(t.b.downloads, 'hello.83p')
        deadline = time.monotonic() + DEADLINE
        while not os.path.exists(target) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        t.check('the link downloads hello.83p', os.path.exists(target) and list(open(target, 'rb').read()) == data)
    for name, named in (('a.b.ihx', 'a.b.83p'), ('prog', 'prog.83p'), ('.hex', '.hex.83p')):
        s = t.convert(t.path(name, open(HELLO, 'rb').read()), 'HELLO')
        t.check('%s gives %s: %r' % (name, named, (s['lien'] or {}).get('nom')), (s['lien'] or {}).get('nom') == named)


def case_names(t):
    t.load()
    shown = {
        'ABCDEFGHIJK': 'stored as ABCDEFGH: the first 8 bytes of the first word',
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
    t.check('a file removed after it was chosen: can\'t read: %r' % s['alerte'],
            s['alerte'] is not None and s['alerte'][0] == "error:can't read gone.ihx" and not s['lien'])


def case_dropped(t):
    t.load()
    other = program(0x9327, 20, seed=7)
    data, _ = t.console(t.path('other.ihx', other), 'DROP')
    t.b.choose(HELLO)
    t.name('DROP')
    t.js('essai.depose("other.ihx", %s)' % json.dumps(other))
    s = t.state()
    t.check('a dropped file is the input\'s: %r' % s['fichiers'], s['fichiers'] == ['other.ihx'])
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
    t.js('(() => { document.getElementById("convertir").click(); essai.depose("small.ihx", %s); return true; })()'
         % json.dumps(small))
    s = t.settled()
    time.sleep(0.3)
    s = t.state()
    t.check('a drop during a read: the first file\'s result is never shown', not s['lien'] and not s['alerte'])
    t.b.click('convertir')
    s = t.result()
    t.check('and Convert gives the dropped file\'s program', (s['lien'] or {}).get('octets') == data
            and s['lien']['nom'] == 'small.83p')

    t.b.choose(slow)
    t.js('(() => { document.getElementById("convertir").click(); const e = document.getElementById("objet");'
         ' e.value = ""; e.dispatchEvent(new Event("change")); return true; })()')
    t.settled()
    time.sleep(0.3)
    s = t.state()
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
    begin = time.monotonic()
    s = t.convert(huge, 'HUGE')
    t.check('a huge wrong file is refused at once (%.1f s): %r' % (time.monotonic() - begin, s['alerte']),
            s['alerte'] is not None and s['alerte'][0] == 'error:huge.ihx is not an object file'
            and time.monotonic() - begin < 5)
    big = t.path('big.ihx', ':00000001FF\n')
    os.truncate(big, 300 << 20)
    s = t.convert(big, 'BIG')
    t.check('a file over 256 MiB: can\'t read, and why: %r' % s['alerte'],
            s['alerte'] is not None and s['alerte'][0] == "error:can't read big.ihx"
            and 'any size' in s['alerte'][1] and not s['fichiers'])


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


CASES = [case_page, case_example, case_names, case_refusals, case_keyboard, case_largest, case_name_edited,
         case_changed_on_disk, case_dropped, case_stale, case_huge, case_narrow]


def main():
    if engine not in ('chromium', 'firefox', 'webkit'):
        sys.exit('browser.py: unknown engine %r' % engine)
    if os.environ.get('KOLVEN_SKIP'):
        skip(os.environ['KOLVEN_SKIP'])
    work = tempfile.mkdtemp(prefix='kolven-web-')
    browser = None
    try:
        browser = Puppeteer(work) if engine == 'firefox' else Selenium(work)
        t = Test(browser, work)
        for case in CASES:
            print('-- ' + case.__name__)
            try:
                case(t)
            except Exception as e:  # one case's fault does not hide the others'
                t.check('%s ran: %s' % (case.__name__, e), False)
        if engine == 'chromium':
            logs = [e for e in browser.driver.get_log('browser') if e.get('level') == 'SEVERE']
            t.check('no error in the console: %s' % logs, not logs)
        return 1 if t.failures else 0
    finally:
        if browser:
            browser.quit()
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
