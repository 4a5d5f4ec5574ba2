#!/usr/bin/env python3
"""strace.py KOLVEN: every system call of a run, failed at each of its
invocations in turn by strace's fault injection, loses nothing: the
object file stays as it was, a run that exits with 0 leaves the right
program, and any other leaves the older output, nothing, or an empty file.

A run is traced once to list its calls; then each invocation of each call
fails in a run of its own: with EIO, with ENOSPC for writes, and with EINTR
where a call may be interrupted.  The runs convert into a new output and
over an older one, several at a time, each in a folder of its own.  The
run without a fault must also sync the output last: no byte written to it
after its fsync, where a crash could lose it with the file said whole.
Exits with 77, reported as skipped, without strace."""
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
DEADLINE = 20
OBJECT = b':03932700C9AB12A4\n:00000001FF\n'
OLDER = b'an older program, longer than the new one: ' + b'.' * 200
INTERRUPTIBLE = {'read', 'write', 'pread64', 'fsync', 'openat', 'flock', 'close', 'ftruncate'}
WRITES = {'write', 'pwrite64', 'ftruncate', 'fsync'}


def run(work, older, *trace):
    obj, out = os.path.join(work, 'prog.ihx'), os.path.join(work, 'prog.83p')
    with open(obj, 'wb') as f:
        f.write(OBJECT)
    if os.path.exists(out):
        os.remove(out)
    if older:
        with open(out, 'wb') as f:
            f.write(OLDER)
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
    left = open(out, 'rb').read() if os.path.exists(out) else None
    return p.returncode, open(obj, 'rb').read(), left, err


def main():
    # Every run inherits the cap on what it may write.
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))
    work = tempfile.mkdtemp(prefix='kolven-strace-')
    try:
        log = os.path.join(work, 'log')
        status, _, program, _ = run(work, False, '-o', log)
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
            cases += [(call, error, when, older) for error in errors for when in range(1, count + 1)
                      for older in (False, True)]

        def check(case):
            call, error, when, older = case
            folder = tempfile.mkdtemp(dir=work)
            status, obj, left, err = run(folder, older, '-o', '/dev/null', '-e', 'trace=' + call,
                                         '-e', 'inject=%s:error=%s:when=%d' % (call, error, when))
            shutil.rmtree(folder)
            what = '%s:%s:%d%s' % (call, error, when, ', over an older output' if older else '')
            if obj != OBJECT:
                return what + ': the object file changed'
            if status == 0 and left != program:
                return what + ': status 0 without the program'
            if status != 0 and left not in ((OLDER, None, b'') if older else (None, b'')):
                return what + ': status %d, and the output holds %r' % (status, left[:40])
            return None

        with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
            failures = [f for f in pool.map(check, cases) if f]
        runs = len(cases)
        for f in failures:
            print('FAIL: ' + f)
        print('%d runs, each with one failing call among %d kinds' % (runs, len(calls)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


sys.exit(main())
