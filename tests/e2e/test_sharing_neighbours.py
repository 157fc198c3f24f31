"""Notes beside writers we did not write: DOS programs in both emulators, a Linux writer, another user."""
import concurrent.futures
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import dosbox
import pytest
from conftest import base_env, clock_env, program

HERE = Path(__file__).resolve().parent
LINES = 30  # each DOS writer's lines: the suite runs twice, once under ASan
NOTE = re.compile(rb"\d\d-\d\d-\d\d \(\d\d:\d\d\)  N(\d{4}) {39}\r\n")
OTHER = re.compile(rb"(?:DOS L(\d{4}) [ -~]{52}|LNX L(\d{5}) -{51})\r\n")
TEST_USER = "bbsnode"


def drive(root):
    """A host's drive C: with PCBOARD.DAT naming C:\\LOGS\\CALLER, and node 1's log, empty."""
    (root / "LOGS").mkdir(parents=True)
    rows = [f"LINE {i}" for i in range(1, 31)]
    rows[29] = "C:\\LOGS\\CALLER"
    (root / "PCBOARD.DAT").write_bytes(b"".join(r.encode() + b"\r\n" for r in rows))
    log = root / "LOGS" / "CALLER1"
    log.write_bytes(b"")
    return log


def count(data):
    """Notes, other writers' line numbers and torn records of a log of 64-byte records."""
    notes, others, torn = [], [], 0
    for i in range(0, len(data) - len(data) % 64, 64):
        rec = data[i:i + 64]
        m = NOTE.fullmatch(rec) or OTHER.fullmatch(rec)
        if m is None:
            torn += 1
        else:
            (notes if m.re is NOTE else others).append(int(m.group(1) or m.group(2)))
    return notes, others, torn + (1 if len(data) % 64 else 0)


class Shrinks(threading.Thread):
    """Watches the log's size: any fall (a create that empties it) is kept."""

    def __init__(self, log):
        super().__init__(daemon=True)
        self.log, self.stop, self.fell = log, threading.Event(), []

    def run(self):
        last = 0
        while not self.stop.is_set():
            try:
                size = os.stat(self.log).st_size
            except FileNotFoundError:
                size = 0
            if size < last:
                self.fell.append((last, size))
            last = size
            time.sleep(0.0005)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.join()


def note_process(binary, root, n, user=None, clock=True):
    env = base_env()
    env.update(DOS_DRIVE_C=str(root), PCBNODE="1")
    if clock:
        env.update(clock_env())
    kw = {}
    if user is not None:
        kw = dict(user=user.pw_uid, group=user.pw_gid, extra_groups=[])
    return subprocess.Popen([str(binary), "N%04d" % n], cwd=root, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def notes_while(alive, binary, root, user=None, clock=True, width=4):
    """Notes in batches of `width` at once while alive() holds: the numbers of
    those that exited 0, and every outcome that was neither 0 nor a refusal
    (the write error's 1; or 255, a failed close, when a writer that opened
    after the note's test kept the log open too long to see the note whole),
    or had anything on standard error."""
    landed, odd, n = [], [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=width) as pool:
        while alive():
            batch = [(n + i, note_process(binary, root, n + i, user, clock)) for i in range(width)]
            n += width
            for k, p in batch:
                out, err = p.communicate(timeout=60)
                if p.returncode == 0 and out == b"" and err == b"":
                    landed.append(k)
                elif not (p.returncode == 1 or (p.returncode == 255 and out == b"")) or err:
                    odd.append((k, p.returncode, out, err))
    return landed, odd, n


def tally(log, landed, lines, fell):
    """The row's figures: notes lost after exit 0, other writers' lines lost,
    torn records, falls of the log's size, notes in."""
    notes, others, torn = count(log.read_bytes())
    return dict(lost=sorted(set(landed) - set(notes)), other_lost=sorted(set(range(1, lines + 1)) - set(others)),
                torn=torn, fell=fell)


def dos_program(root, name, out, **defines):
    args = ["nasm", "-f", "bin", "-I", f"{dosbox.DOS_SOURCES}/", "-I", f"{HERE / 'dos'}/"] + [f"-D{k}={v}" for k, v in defines.items()]
    subprocess.run([*args, str(HERE / "dos" / f"{name}.asm"), "-o", str(root / out)], check=True)
    return out


def shell_batch(root, lines):
    """A batch file of ECHO ... >> lines, as DOSBox-X's own shell runs them:
    its >> opens the log, and creates it (emptying it) when the open fails."""
    text = "".join("ECHO DOS L%04d %s>>C:\\LOGS\\CALLER1\r\n" % (i, "-" * 52) for i in range(1, lines + 1))
    (root / "NOTES.BAT").write_bytes(b"@ECHO OFF\r\n" + text.encode())
    return "NOTES.BAT"


def debian_dosbox(root, program):
    """Debian's dosbox 0.74 with root as C:, running program, headless."""
    exe = shutil.which("dosbox")
    if exe is None:
        pytest.skip("Debian's dosbox is not installed")
    conf = root / "dosbox.conf"
    conf.write_text("[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    return subprocess.Popen([exe, "-conf", str(conf), "-c", f"mount c {root}", "-c", "c:", "-c", program, "-c", "exit"],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# The reopening Linux writer: open for writing without O_APPEND, seek to the
# end, write, close, and open again at once.
REOPENER = r"""
import os, sys
path, lines = sys.argv[1], int(sys.argv[2])
for i in range(1, lines + 1):
    fd = os.open(path, os.O_WRONLY)
    os.lseek(fd, 0, os.SEEK_END)
    os.write(fd, b"LNX L%05d " % i + b"-" * 51 + b"\r\n")
    os.close(fd)
"""


def start_writer(kind, root, log):
    """Starts the row's other writer: its process and its line count."""
    if kind == "dosbox-x shell >>":
        return dosbox.start(root, shell_batch(root, LINES)), LINES
    if kind == "3Dh, else 3Ch":
        return dosbox.start(root, dos_program(root, "opencreate", "OPENCR.COM", COUNT=LINES, GAP=1)), LINES
    if kind == "FCB 0Fh, else 16h":
        return dosbox.start(root, dos_program(root, "fcbappend", "FCBAPP.COM", COUNT=LINES, GAP=1)), LINES
    if kind == "dosbox 0.74 per line":
        dosbox.build(root, "loop", "LOOP.COM", MODE="0x02", STYLE=3, COUNT=LINES, GAP=1)
        return debian_dosbox(root, "LOOP.COM"), LINES
    if kind == "reopening Linux writer":
        lines = 40000
        return subprocess.Popen([sys.executable, "-c", REOPENER, str(log), str(lines)]), lines
    raise AssertionError(kind)


ROWS = [
    ("dosbox-x shell >>", False),
    ("3Dh, else 3Ch", False),
    ("FCB 0Fh, else 16h", False),
    ("dosbox 0.74 per line", False),
    ("dosbox 0.74 per line", True),
    ("reopening Linux writer", False),
    ("reopening Linux writer", True),
]


@pytest.fixture
def peers():
    dosbox.require()


class Follower:
    """tail -f on the log, as a sysop watches it."""

    def __init__(self, log):
        self.proc = subprocess.Popen(["tail", "-f", str(log)], stdout=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        fds = f"/proc/{self.proc.pid}/fd"
        while not any(os.path.realpath(os.path.join(fds, f)) == str(log) for f in os.listdir(fds)):
            assert time.monotonic() < deadline, "tail -f never opened the log"
            time.sleep(0.002)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


# The table: each writer runs its lines while notes go in beside it. No note
# that exited 0 is lost, no line of the other writer, the log never shrinks;
# where the other writer opens and closes per line, nine notes in ten get in.
# Torn records (a writer that took its position before a note, writing over
# part of it while a reader kept the lease away) are counted; a 64-byte DOS
# line over a 64-byte note leaves none, and the note goes out again.
@pytest.mark.parametrize("kind,reader", ROWS, ids=[k + (", tail -f beside" if r else "") for k, r in ROWS])
def test_notes_beside_a_writer_we_did_not_write(tmp_path, logscrib_bin, kind, reader):
    if kind != "reopening Linux writer":
        dosbox.require()
    root = tmp_path / "c"
    log = drive(root)
    follower = Follower(log) if reader else None
    try:
        with Shrinks(log) as watch:
            writer, lines = start_writer(kind, root, log)
            landed, odd, tried = notes_while(lambda: writer.poll() is None, logscrib_bin, root)
            assert writer.wait(timeout=60) == 0
    finally:
        if follower:
            follower.stop()
    row = tally(log, landed, lines, watch.fell)
    print(f"\n{kind}{', tail -f' if reader else ''}: {len(landed)} of {tried} notes in, "
          f"lost {len(row['lost'])}, other lines lost {len(row['other_lost'])}, torn {row['torn']}")
    assert odd == []
    assert (row["lost"], row["other_lost"], row["fell"]) == ([], [], [])
    assert row["torn"] == 0 or reader, "torn records without a reader"
    assert len(landed) >= 0.9 * tried, f"only {len(landed)} of {tried} notes got in"
    result = root / "RESULT.TXT"
    if kind in ("3Dh, else 3Ch", "FCB 0Fh, else 16h"):
        assert result.read_bytes() == b"creates=0000 fails=0000\r\n", "a DOS open was refused"


# ---- another user than the log's owner ----------------------------------------


def other_user():
    """The test user (made once), or a skip where users cannot be made."""
    if os.geteuid() != 0:
        pytest.skip("notes as another user need root to make that user")
    try:
        return pwd.getpwnam(TEST_USER)
    except KeyError:
        pass
    if shutil.which("useradd") is None:
        pytest.skip("no useradd to make a test user")
    subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", TEST_USER], check=True)
    return pwd.getpwnam(TEST_USER)


@pytest.fixture
def shared_tree():
    """A drive C: that another user can reach, its log writable by all (a
    multi-node setup's group-writable log, owned by root)."""
    top = Path(tempfile.mkdtemp(prefix="bbs-shared."))
    os.chmod(top, 0o755)
    root = top / "c"
    log = drive(root)
    for p in (root, root / "LOGS"):
        os.chmod(p, 0o777)
    os.chmod(log, 0o666)
    yield top, root, log
    shutil.rmtree(top, ignore_errors=True)


def copy_of(binary, top, capability):
    """The user's copy of the note writer, with CAP_LEASE as the package gives it."""
    copy = top / "logscrib"
    shutil.copy2(binary, copy)
    os.chmod(copy, 0o755)
    if capability:
        setcap = shutil.which("setcap") or "/usr/sbin/setcap"
        if not os.path.exists(setcap):
            pytest.fail("setcap is missing: install the libcap2-bin package")
        r = subprocess.run([setcap, "cap_lease+ep", str(copy)], capture_output=True, text=True)
        if r.returncode != 0:
            pytest.skip(f"this filesystem keeps no file capabilities: {r.stderr.strip()}")
    return copy


# Notes by another user, with the capability the package gives: beside a
# DOS program holding the log open for writing every note is refused (the
# write error, exit 1) and its line stays; beside one that opens per line
# nine in ten get in and none is lost.
@pytest.mark.parametrize("holder", [True, False], ids=["beside a holder (mode 02)", "beside a per-line writer"])
def test_notes_as_another_user_with_the_capability(logscrib_bin, peers, shared_tree, holder):
    user = other_user()
    top, root, log = shared_tree
    note = copy_of(logscrib_bin, top, capability=True)
    if holder:
        dosbox.build(root, "hold", "HOLD.COM", MODE="0x02", SECS=3)
        writer, lines = dosbox.start(root, "HOLD.COM"), 0
        dosbox.wait_for(root / "READY.TXT", writer)
    else:
        dosbox.build(root, "loop", "LOOP.COM", MODE="0x02", STYLE=3, COUNT=LINES, GAP=1)
        writer, lines = dosbox.start(root, "LOOP.COM"), LINES
    with Shrinks(log) as watch:
        landed, odd, tried = notes_while(lambda: writer.poll() is None, note, root, user, clock=False)
        assert writer.wait(timeout=60) == 0
    row = tally(log, landed, lines, watch.fell)
    if holder:
        row["torn"] = count(log.read_bytes()[64:])[2]  # after the holder's own line
    print(f"\nanother user, {'holder' if holder else 'per line'}: {len(landed)} of {tried} notes in, "
          f"lost {len(row['lost'])}, torn {row['torn']}")
    assert odd == []
    assert (row["lost"], row["fell"]) == ([], [])
    if holder:
        # Refused while it held the log; those after its close follow its line.
        data = log.read_bytes()
        assert data[:64] == b"DOS HOLD mode 02" + b" " * 46 + b"\r\n"
        notes, others, torn = count(data[64:])
        assert (sorted(notes), others, torn) == (sorted(landed), [], 0)
        assert len(landed) < tried, "no note was refused beside the holder"
    else:
        assert (row["other_lost"], row["torn"]) == ([], 0)
        assert len(landed) >= 0.9 * tried, f"only {len(landed)} of {tried} notes got in"


# Without the capability (a binary run from the build tree) a note by
# another user goes in unprotected, and says so once on standard error;
# standard output stays as it is.
def test_a_note_without_the_capability_says_so(logscrib_bin, shared_tree):
    user = other_user()
    top, root, log = shared_tree
    note = copy_of(logscrib_bin, top, capability=False)
    p = note_process(note, root, 7, user, clock=False)
    out, err = p.communicate(timeout=30)
    assert (out, p.returncode) == (b"", 0)
    assert err == (b"C:\\LOGS\\CALLER1: written without the neighbours' protection: "
                   b"not the log's owner, and no CAP_LEASE\n")
    assert count(log.read_bytes()) == ([7], [], 0)


# doscmd's >> follows the same rules: beside a tail -f reader and the
# reopening writer every ECHO that exited 0 is in the log, whole, and every
# line of the writer too.
def test_doscmd_appending_beside_a_reader_and_a_reopening_writer(tmp_path):
    root = tmp_path / "c"
    log = drive(root)
    follower = Follower(log)
    env = dict(base_env(), DOS_DRIVE_C=str(root))
    try:
        with Shrinks(log) as watch:
            writer, lines = start_writer("reopening Linux writer", root, log)
            landed, n = [], 0
            while writer.poll() is None:
                r = subprocess.run([str(program("doscmd")), "/c", "ECHO DOS L%04d %s>>C:\\LOGS\\CALLER1" % (n, "=" * 52)],
                                   cwd=root, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
                assert (r.returncode, r.stdout, r.stderr) in ((0, b"", b""), (1, b"", b"Access denied\n")), r
                if r.returncode == 0:
                    landed.append(n)
                n += 1
            assert writer.wait(timeout=60) == 0
    finally:
        follower.stop()
    data = log.read_bytes()
    echoed = [int(m.group(1)) for m in re.finditer(rb"DOS L(\d{4}) ={52}\r\n", data)]
    theirs = [int(m.group(1)) for m in re.finditer(rb"LNX L(\d{5}) -{51}\r\n", data)]
    print(f"\ndoscmd >> beside tail -f and the reopening writer: {len(landed)} of {n} in")
    assert (sorted(set(landed) - set(echoed)), sorted(set(range(1, lines + 1)) - set(theirs)), watch.fell) == ([], [], [])
    assert len(landed) >= 0.9 * n
