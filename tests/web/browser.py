#!/usr/bin/env python3
"""browser.py PAGE KOLVEN EXAMPLES: the web page, opened from the disk in
headless Chromium, converts as the console program KOLVEN does: the example
(the download byte for byte kolven's), names longer than 8 bytes or of
several bytes a character, a file of overlapping records (kolven's error
line in an alert, no download), no file chosen, and the keyboard's way
through; it prints the time a conversion of the largest program takes.
Exits with 77, reported as skipped, when Chromium, its driver or Selenium
is missing."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

page, kolven, examples = (os.path.abspath(a) for a in sys.argv[1:4])


def skip(why):
    print('skipped: ' + why)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    skip('not found: python3-selenium')
browser = shutil.which('chromium') or shutil.which('chromium-browser') or os.environ.get('CHROMIUM')
driver_path = shutil.which('chromedriver') or '/usr/bin/chromedriver'
if not browser or not os.path.exists(driver_path):
    skip('not found: chromium, chromium-driver')

failures = []


def check(what, ok):
    print(('ok: ' if ok else 'FAIL: ') + what)
    if not ok:
        failures.append(what)


work = tempfile.mkdtemp(prefix='kolven-web-')
downloads = os.path.join(work, 'downloads')
os.mkdir(downloads)


def console(obj, name):
    """The program file and the last console line kolven gives, the object
    file named as the page names it, by its name alone."""
    out = os.path.join(work, 'console.83p')
    if os.path.exists(out):
        os.remove(out)
    here = os.path.join(work, os.path.basename(obj))
    if here != obj:
        shutil.copyfile(obj, here)
    run = subprocess.run([kolven, os.path.basename(obj), out], input=name.encode() + b'\n', capture_output=True,
                         cwd=work)
    data = open(out, 'rb').read() if run.returncode == 0 else None
    return data, run.stdout.decode().rsplit('chars): ', 1)[-1].strip()


options = webdriver.ChromeOptions()
options.binary_location = browser
for flag in ('--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--user-data-dir=' + os.path.join(work, 'profile')):
    options.add_argument(flag)
if hasattr(os, 'geteuid') and os.geteuid() == 0:
    options.add_argument('--no-sandbox')  # Chromium does not start as root without it
options.add_experimental_option('prefs', {'download.default_directory': downloads,
                                          'download.prompt_for_download': False})
driver = webdriver.Chrome(service=Service(driver_path), options=options)
try:
    driver.get('file://' + page)
    for _ in range(100):
        if driver.execute_script('return document.body.dataset.pret') == 'oui':
            break
        time.sleep(0.05)
    check('the module is ready', driver.execute_script('return document.body.dataset.pret') == 'oui')
    check('the page makes no request', driver.execute_script(
        'return performance.getEntriesByType("resource").length') == 0)
    check('the page is under 200 KB', os.path.getsize(page) < 200_000)
    check('the name field is labelled as the prompt', driver.find_element(
        By.CSS_SELECTOR, 'label[for=nom]').text == 'program name (max.8 chars)')
    driver.set_window_size(360, 740)  # a phone's width
    check('nothing is wider than a phone', driver.execute_script(
        'return document.documentElement.scrollWidth <= window.innerWidth'))

    def result():
        return driver.find_element(By.ID, 'resultat')

    def convert(obj, name, keyboard=False):
        """Chooses obj, types name, converts; the download's bytes, or None,
        and the alert's text, or None."""
        for f in os.listdir(downloads):
            os.remove(os.path.join(downloads, f))
        driver.find_element(By.ID, 'objet').send_keys(obj)
        field = driver.find_element(By.ID, 'nom')
        field.clear()
        field.send_keys(name)
        if keyboard:
            field.send_keys(Keys.ENTER)
        else:
            driver.find_element(By.ID, 'convertir').click()
        for _ in range(100):
            if result().find_elements(By.CSS_SELECTOR, 'a, [role=alert]'):
                break
            time.sleep(0.05)
        alerts = result().find_elements(By.CSS_SELECTOR, '[role=alert]')
        if alerts:
            return None, alerts[0].text
        link = result().find_element(By.TAG_NAME, 'a')
        if keyboard:
            check('the download link has the focus', driver.switch_to.active_element == link)
            driver.switch_to.active_element.send_keys(Keys.ENTER)
        else:
            link.click()
        target = os.path.join(downloads, link.get_attribute('download'))
        for _ in range(200):
            if os.path.exists(target) and not any(f.endswith('.crdownload') for f in os.listdir(downloads)):
                return open(target, 'rb').read(), None
            time.sleep(0.05)
        return b'', None

    hello = os.path.join(examples, 'hello.ihx')
    data, _ = console(hello, 'HELLO')
    got, alert = convert(hello, 'HELLO')
    check('the example converts to the console program\'s file', got == data and alert is None)
    check('the download is named hello.83p', os.path.exists(os.path.join(downloads, 'hello.83p')))
    for name in ('ABCDEFGHIJK', 'ÉCOLE', 'ÉÉÉÉÉ', '  TWO WORDS'):
        data, _ = console(hello, name)
        got, alert = convert(hello, name)
        check('the name %r as the console program takes it' % name, got == data and alert is None)

    overlap = os.path.join(work, 'overlap.ihx')
    with open(overlap, 'w') as f:
        f.write(':0100000001FE\n:0200000002FB\n:00000001FF\n')
    _, line = console(overlap, 'X')
    got, alert = convert(overlap, 'X')
    check('overlapping records give the console program\'s line: %r' % alert,
          alert == line == 'error:records overlap in overlap.ihx' and got is None)
    check('and no download', not result().find_elements(By.TAG_NAME, 'a'))

    data, _ = console(hello, 'KEYS')
    got, alert = convert(hello, 'KEYS', keyboard=True)
    check('Enter in the name field converts, and the link downloads by keyboard', got == data)

    # The largest program, 9327h to FFFFh.
    largest = os.path.join(work, 'largest.ihx')
    with open(largest, 'w') as f:
        for a in range(0x9327, 0x10000, 16):
            n = min(16, 0x10000 - a)
            f.write(':%02X%04X00%sCS\n' % (n, a, ''.join('%02X' % ((a + i) & 0xFF) for i in range(n))))
    data, _ = console(largest, 'BIG')
    got, alert = convert(largest, 'BIG')
    check('the largest program converts', got == data)
    print('a conversion of the largest program took %s ms in the page' %
          driver.execute_script('return document.body.dataset.duree'))

    driver.get('file://' + page)
    time.sleep(0.5)
    driver.find_element(By.ID, 'convertir').click()
    alerts = result().find_elements(By.CSS_SELECTOR, '[role=alert]')
    check('with no file chosen it asks for one', bool(alerts) and 'object file' in alerts[0].text)
    logs = [e for e in driver.get_log('browser') if e.get('level') == 'SEVERE']
    check('no error in the console: %s' % logs, not logs)
finally:
    driver.quit()
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failures else 0)
