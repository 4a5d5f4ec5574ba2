#!/usr/bin/env python3
"""strace.py KOLVEN: every system call of a run, failed at each of its
invocations in turn by strace's fault injection, loses nothing: the
object file stays as it was, a run that exits with 0 leaves the right
program, and any other leaves under every name the older output, nothing,
or an empty file or one of zeros dated before the object file.

A run is traced once to list its calls; then each invocation of each call
fails in a run of its own: with EIO, with ENOSPC for writes, and with EINTR
where a call may be interrupted; and once more with EIO together with
every truncate after the first, the cleanup's.  The runs convert into a
new output and over an older one, which has a hard link, several at a
time, each in a folder of its own.  The run without a fault must also
sync the output last: no byte written to it after its fsync, where a
crash could lose it with the file said whole.  Exits with 77, reported as
skipped, without strace."""
import collections
import concurrent.futures
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

kolven = os.path.abspath(sys.argv[1])
strace = shutil.which('strace')
if os.environ.get('KOLVEN_SKIP') or not strace:
    print('skipped: ' + (os.environ.get('KOLVEN_SKIP') or 'not found: strace'))
    sys.exit(77)

FILE_LIMIT = 64 << 20
DEADLINE = int(os.environ['KOLVEN_DEADLINE'])  # the tests' one deadline, from CTest
OBJECT = b':03932700C9AB12A4\n:00000001FF\n'
OLDER = b'an older program, longer than the new one: ' + b'.' * 200
INTERRUPTIBLE = {'read', 'write', 'pread64', 'fsync', 'openat', 'flock', 'close', 'ftruncate'}
WRITES = {'write', 'pwrite64', 'ftruncate', 'fsync'}


def left(path):
    """What a name holds, and whether it is dated before the object file."""
    if not os.path.exists(path):
        return None, True
    return open(path, 'rb').read(), os.stat(path).st_mtime < OBJECT_TIME


# The object file's time, put back by a day, so that a file dated now is
# newer than it and one dated 1970 older.
OBJECT_TIME = None


def run(work, older, *trace):
    global OBJECT_TIME
    obj, out, alias = (os.path.join(work, n) for n in ('prog.ihx', 'prog.83p', 'alias.83p'))
    with open(obj, 'wb') as f:
        f.write(OBJECT)
    OBJECT_TIME = os.stat(obj).st_mtime - 86400
    os.utime(obj, (OBJECT_TIME, OBJECT_TIME))
    for p in (out, alias):
        if os.path.exists(p):
            os.remove(p)
    if older:
        with open(out, 'wb') as f:
            f.write(OLDER)
        os.link(out, alias)
    command = [strace, '-f', '-qq', *trace, kolven, obj, out]
    # In a session of its own, so that a run that never ends is killed with
    # strace, which would leave it running if killed alone.
    p = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         cwd=work, start_new_session=True)
    try:
        _, err = p.communicate(b'NAME\n', timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        raise RuntimeError('%s did not end within %d seconds' % (' '.join(trace), DEADLINE))
    return p.returncode, open(obj, 'rb').read(), left(out), left(alias), err


def main():
    # Every run inherits the cap on what it may write.
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))
    work = tempfile.mkdtemp(prefix='kolven-strace-')
    try:
        log = os.path.join(work, 'log')
        status, _, (program, _), _, _ = run(work, False, '-o', log)
        if status != 0 or not program:
            print('FAIL: the traced run without a fault: status %d' % status)
            return 1
        calls = collections.Counter()
        output, synced, late = set(), False, []
        for line in open(log):
            m = re.match(r'(?:\d+ +)?([a-z_0-9]+)\(', line)
            if m:
                calls[m.group(1)] += 1
            m = re.match(r'(?:\d+ +)?([a-z_0-9]+)\((\w*)(.*)= (-?\d+)', line)
            if not m:
                continue
            call, first, rest, result = m.groups()
            # The output's descriptors: the one its name opened, and copies.
            if call == 'openat' and '"prog.83p"' in rest and int(result) >= 0:
                output.add(result)
            elif call in ('fcntl', 'dup', 'dup2', 'dup3') and first in output:
                output.add(result)
            elif call == 'close':
                output.discard(first)
            elif first in output:
                if call == 'fsync':
                    synced = True
                elif synced and call in WRITES:
                    late.append(line.strip())
        if not calls['fsync'] or late:
            print('FAIL: written after the output was synced: %s' % (late or 'no fsync at all'))
            return 1
        cases = []
        for call, count in sorted(calls.items()):
            errors = ['EIO'] + (['ENOSPC'] if call in WRITES else []) + (['EINTR'] if call in INTERRUPTIBLE else [])
            pairs = [False] if call == 'ftruncate' else [False, True]
            cases += [(call, error, when, older, pair) for error in errors for when in range(1, count + 1)
                      for older in (False, True) for pair in pairs if error == 'EIO' or not pair]

        def check(case):
            call, error, when, older, pair = case
            folder = tempfile.mkdtemp(dir=work)
            trace = ['-e', 'trace=' + call + (',ftruncate' if pair else ''),
                     '-e', 'inject=%s:error=%s:when=%d' % (call, error, when)]
            if pair:
                trace += ['-e', 'inject=ftruncate:error=EIO:when=2+']
            status, obj, out, alias, err = run(folder, older, '-o', '/dev/null', *trace)
            shutil.rmtree(folder)
            what = '%s:%s:%d%s%s' % (call, error, when, ', the cleanup\'s truncate failing' if pair else '',
                                     ', over an older output' if older else '')
            if obj != OBJECT:
                return what + ': the object file changed'
            for name, (held, old) in (('the output', out), ('its hard link', alias)):
                if name != 'the output' and not older:
                    continue
                if status == 0:
                    if held != program:
                        return what + ': status 0 without the program in ' + name
                elif held is None and name == 'the output':
                    pass
                elif held == OLDER and older:
                    pass
                elif held is None or held.strip(b'\0') or not old:
                    return what + ': status %d, and %s holds %r%s' % (
                        status, name, (held or b'')[:40], '' if old else ', dated now')
            return None

        with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
            failures = [f for f in pool.map(check, cases) if f]
        runs = len(cases)
        for f in failures:
            print('FAIL: ' + f)
        print('%d runs, each with one failing call among %d kinds, %d with the cleanup\'s truncate failing too'
              % (runs, len(calls), sum(1 for c in cases if c[4])))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
