"""logscrib beside a DOS host in an emulator that keeps its sharing as one POSIX lock at 2^32, both ways."""
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import time

import pytest
from conftest import base_env, clock_env

ENTRY = b"03-15-92 (14:05)  note" + b" " * 40 + b"\r\n"
OLD = b"02-29-92 (09:00)  earlier entry" + b" " * 31 + b"\r\n"
WRITE_ERROR = b"\nError attempting to write CALLER1\a\n"
EMU_BYTE = 1 << 32

# A DOS program's open inside the emulator, as the emulator keeps it: a POSIX
# lock on the byte at 2^32 (a read lock denies writing, a write lock denies
# reading). "hold" keeps the lock until standard input ends; "test" takes it
# and lets go at once. Exit 1 when the lock is refused.
HOLDER = r"""
import fcntl, os, sys
path, kind, how = sys.argv[1:]
fd = os.open(path, os.O_RDWR)
try:
    fcntl.lockf(fd, (fcntl.LOCK_SH if kind == "read" else fcntl.LOCK_EX) | fcntl.LOCK_NB, 1, 1 << 32, 0)
except OSError:
    sys.exit(1)
if how == "hold":
    print("held", flush=True)
    sys.stdin.read()
"""


def emulator(path, kind, how):
    return [sys.executable, "-c", HOLDER, str(path), kind, how]


def holder_test(path, kind):
    """True when a DOS program in the emulator would get the lock now."""
    return subprocess.run(emulator(path, kind, "test"), timeout=10).returncode == 0


def lock_on_emu_byte(path):
    """The kind of lock anyone holds on the byte (F_UNLCK: none), asked
    without taking one."""
    fd = os.open(path, os.O_RDONLY)
    try:
        fl = struct.pack("hh4xqqi4x", fcntl.F_WRLCK, os.SEEK_SET, EMU_BYTE, 1, 0)
        return struct.unpack("hh4xqqi4x", fcntl.fcntl(fd, fcntl.F_GETLK, fl))[0]
    finally:
        os.close(fd)


def note_env():
    e = base_env()
    e.update(clock_env(), PCBNODE="1")
    return e


@pytest.fixture
def node_log(host_tree):
    host_tree.config("CALLER")
    return host_tree.log("CALLER1", OLD)


@pytest.mark.parametrize("kind", ["read", "write"], ids=["holder denies writing", "holder denies reading"])
def test_note_refused_while_a_program_in_the_emulator_holds_the_log(host_tree, node_log, run_logscrib, kind):
    holder = subprocess.Popen(emulator(node_log, kind, "hold"), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert holder.stdout.readline() == b"held\n"
        r = run_logscrib("/B", "note", "/E", cwd=host_tree.root, env={"PCBNODE": "1"})
        assert (r.stdout, r.returncode, r.stderr) == (WRITE_ERROR, 1, b"")
        assert node_log.read_bytes() == OLD
    finally:
        holder.stdin.close()
        holder.wait(timeout=10)
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.stdout, r.returncode, r.stderr) == (b"", 0, b"")
    assert node_log.read_bytes() == OLD + ENTRY


def slow_note(logscrib_bin, root, seconds):
    """logscrib with each write held back `seconds` by strace, so the log
    stays open while the test looks."""
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    env = note_env()
    # LeakSanitizer cannot run under a tracer.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    # The frozen clock is for the note alone: strace times its delay by it.
    frozen = [f"-E{k}={env.pop(k)}" for k in ("LD_PRELOAD", "FAKETIME")]
    return subprocess.Popen(
        [strace, "-f", "-qq", "-o", "/dev/null", *frozen, "-e", "trace=write",
         "-e", f"inject=write:delay_enter={int(seconds * 1e6)}", str(logscrib_bin), "note"],
        cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def test_emulator_refused_writing_while_a_note_is_written_and_readers_let_in(host_tree, node_log, logscrib_bin):
    note = slow_note(logscrib_bin, host_tree.root, 2)
    try:
        deadline = time.monotonic() + 10
        while lock_on_emu_byte(node_log) == fcntl.F_UNLCK:
            if note.poll() is not None:
                out, err = note.communicate()
                if b"ptrace" in err:
                    pytest.skip(f"no tracing here: {err.decode(errors='replace').strip()}")
                pytest.fail(f"the note ended before it held the log: {note.returncode} {out!r} {err!r}")
            assert time.monotonic() < deadline, "the note never took the log"
            time.sleep(0.01)
        # The note announces that it shuts writers out, and no more.
        assert lock_on_emu_byte(node_log) == fcntl.F_RDLCK
        assert not holder_test(node_log, "write"), "a DOS program could write beside the note"
        assert holder_test(node_log, "read"), "a DOS program that reads was shut out"
        assert node_log.read_bytes() == OLD  # a plain reader, too
        assert note.poll() is None, "the note was over before the emulator's tests"
    finally:
        out, err = note.communicate(timeout=30)
    assert (out, note.returncode) == (b"", 0), err
    assert node_log.read_bytes() == OLD + ENTRY
    # Once the note is done the emulator writes again.
    assert holder_test(node_log, "write")
