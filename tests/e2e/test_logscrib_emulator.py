"""logscrib beside real DOS programs in DOSBox-X, sharing the caller log both ways."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import time

import dosbox
import pytest
from conftest import base_env, clock_env

OLD = b"02-29-92 (09:00)  earlier entry" + b" " * 31 + b"\r\n"
ENTRY = b"03-15-92 (14:05)  note" + b" " * 40 + b"\r\n"
WRITE_ERROR = b"\nError attempting to write C:\\LOGS\\CALLER1\a\n"


@pytest.fixture(autouse=True)
def peers():
    dosbox.require()


def drive(tmp_path, name="c"):
    """A host's drive C: with PCBOARD.DAT naming C:\\LOGS\\CALLER, and node 1's log."""
    root = tmp_path / name
    (root / "LOGS").mkdir(parents=True)
    rows = [f"LINE {i}" for i in range(1, 31)]
    rows[29] = "C:\\LOGS\\CALLER"
    (root / "PCBOARD.DAT").write_bytes(b"".join(r.encode() + b"\r\n" for r in rows))
    (root / "LOGS" / "CALLER1").write_bytes(OLD)
    return root


def note_env(root):
    e = base_env()
    e.update(clock_env(), DOS_DRIVE_C=str(root), PCBNODE="1")
    return e


def note(logscrib_bin, root, *words):
    """A note started now: its process, standard output captured."""
    return subprocess.Popen([str(logscrib_bin), *(words or ("note",))], cwd=root, env=note_env(root),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def outcome(p):
    out, err = p.communicate(timeout=30)
    return out, p.returncode, err


def dos_line(mode):
    return b"DOS HOLD mode %02X" % mode + b" " * 46 + b"\r\n"


# A note while a DOS program holds the log in each mode: only the opens that
# neither write nor deny writing let the note in (compatibility read 00,
# deny-read read 30, deny-none read 40). The DOS program's own line, written
# at the position it took at its open, is never lost, nor the note.
def test_a_note_beside_a_dos_program_holding_the_log_in_each_mode(tmp_path, logscrib_bin):
    roots = {m: drive(tmp_path, f"m{m:02x}") for m in dosbox.MODES}
    with dosbox.holding(roots):
        notes = {m: note(logscrib_bin, root) for m, root in roots.items()}
        got = {m: outcome(p) for m, p in notes.items()}
    want, seen = {}, {}
    for m, root in roots.items():
        lets_in = m in (0x00, 0x30, 0x40)
        log = OLD + (ENTRY if lets_in else b"") + (dos_line(m) if dosbox.writes(m) else b"")
        want[f"{m:02X}"] = ((b"", 0) if lets_in else (WRITE_ERROR, 1), log,
                            b"open=OK  write=" + (b"OK" if dosbox.writes(m) else b"--") + b"  \r\n")
        seen[f"{m:02X}"] = (got[m][:2], (root / "LOGS" / "CALLER1").read_bytes(), (root / "RESULT.TXT").read_bytes())
    assert seen == want


# A DOS program that opens a second handle of the log and closes it drops
# the emulator's lock on the byte (process locks go with any close); the
# kernel still knows it has the log open for writing.
def test_a_second_handle_closed_in_the_emulator_still_keeps_notes_out(tmp_path, logscrib_bin):
    root = drive(tmp_path)
    with dosbox.holding({0x22: root}, SECOND="0x20"):
        assert outcome(note(logscrib_bin, root))[:2] == (WRITE_ERROR, 1)
    assert (root / "LOGS" / "CALLER1").read_bytes() == OLD + dos_line(0x22)


RECORD = re.compile(rb"(DOS L(\d{4}) mode .. style \d {37}|\d\d-\d\d-\d\d \(\d\d:\d\d\)  N(\d{4}) {39})\r\n")


def records(data):
    """The log's 64-byte records: DOS line numbers, note numbers, and the count
    of records that are neither (torn or overwritten)."""
    dos, notes, torn = [], [], 0
    for i in range(0, len(data) - len(data) % 64, 64):
        m = RECORD.fullmatch(data[i:i + 64])
        if m is None:
            torn += 1
        elif m.group(2):
            dos.append(int(m.group(2)))
        else:
            notes.append(int(m.group(3)))
    return dos, notes, torn + (1 if len(data) % 64 else 0)


LINES = 50


def wait_until_open(proc, path, timeout=30):
    """Waits until process `proc` holds `path` open (its /proc/PID/fd)."""
    deadline = time.monotonic() + timeout
    fds = f"/proc/{proc.pid}/fd"
    while True:
        assert proc.poll() is None, "the emulator ended before it opened the log"
        try:
            if any(os.readlink(os.path.join(fds, fd)) == str(path) for fd in os.listdir(fds)):
                return
        except OSError:
            pass  # a descriptor closed while it was looked at
        assert time.monotonic() < deadline, f"the emulator never opened {path}"
        time.sleep(0.002)


# DOS programs appending as hosts do (open once and write at the DOS file
# position; seek to the end before each line; open, seek, write and close
# for each line, waiting for a refused open) while notes run beside them:
# a note that says it landed has landed, no DOS line is lost, nothing torn.
@pytest.mark.parametrize("mode,style", [(0x02, 1), (0x02, 2), (0x02, 3), (0x42, 1), (0x42, 3)],
                         ids=["compatibility, open once", "compatibility, seek per line",
                              "compatibility, open per line", "deny-none, open once", "deny-none, open per line"])
def test_notes_while_a_dos_program_appends(tmp_path, logscrib_bin, mode, style):
    root = drive(tmp_path)
    (root / "LOGS" / "CALLER1").write_bytes(b"")
    dosbox.build(root, "loop", "LOOP.COM", MODE=f"0x{mode:02x}", STYLE=style, COUNT=LINES, GAP=1)
    emu = dosbox.start(root, "LOOP.COM")
    if style != 3:
        # A program that opens its log once, and gives up when that open is
        # refused (as DOS refuses it while a note is being written), is let
        # open it first: then every note must wait for it to close.
        wait_until_open(emu, root / "LOGS" / "CALLER1")
    landed, number = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        while emu.poll() is None:
            batch = [(number + i, pool.submit(lambda n: outcome(note(logscrib_bin, root, "N%04d" % n)), number + i))
                     for i in range(8)]
            number += 8
            for n, f in batch:
                out, code, err = f.result()
                assert (code, err) in ((0, b""), (1, b"")), (out, err)
                if code == 0:
                    landed.append(n)
    assert emu.wait(timeout=30) == 0
    dos, notes, torn = records((root / "LOGS" / "CALLER1").read_bytes())
    result = (root / "RESULT.TXT").read_bytes()
    lost_notes = sorted(set(landed) - set(notes))
    lost_lines = sorted(set(range(1, LINES + 1)) - set(dos))
    failures = re.fullmatch(rb"openfail=(\d{4}) writefail=(\d{4})\r\n", result)
    assert (lost_notes, lost_lines, torn, failures and failures.group(2)) == ([], [], 0, b"0000")
    assert failures.group(1) != b"9999", "the DOS program could not open the log"
    assert len(landed) == len(notes), "a refused note left bytes"


def slow_close(logscrib_bin, root, seconds):
    """A note whose closes of the log are each held back `seconds` by strace,
    so it holds the log, its write done, while the test looks."""
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("strace is not installed")
    env = note_env(root)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # LeakSanitizer cannot run under a tracer
    frozen = [f"-E{k}={env.pop(k)}" for k in ("LD_PRELOAD", "FAKETIME")]
    return subprocess.Popen(
        [strace, "-f", "-qq", "-o", "/dev/null", *frozen, "-P", str(root / "LOGS" / "CALLER1"), "-e", "trace=close",
         "-e", f"inject=close:delay_enter={int(seconds * 1e6)}", str(logscrib_bin), "note"],
        cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def open_anywhere(path):
    """Whether any process has `path` open (its /proc/PID/fd)."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            fds = f"/proc/{pid}/fd"
            if any(os.readlink(os.path.join(fds, fd)) == str(path) for fd in os.listdir(fds)):
                return True
        except OSError:
            pass  # gone, or a descriptor closed while it was looked at
    return False


# Every DOS open while a note holds the log gets in: the note holds nothing
# on the emulator's byte (the emulator would refuse a DOS open beside it,
# and a DOS program answers that with a create, which empties the log), and
# its write lease only makes an open wait for the write. The note lands.
def test_every_dos_open_against_a_note_in_progress(tmp_path, logscrib_bin):
    root = drive(tmp_path)
    dosbox.build(root, "tryall", "TRYALL.COM")
    slow = slow_close(logscrib_bin, root, 2.5)
    try:
        deadline = time.monotonic() + 15
        while not open_anywhere(root / "LOGS" / "CALLER1"):
            if slow.poll() is not None:
                out, err = slow.communicate()
                if b"ptrace" in err:
                    pytest.skip(f"no tracing here: {err.decode(errors='replace').strip()}")
                pytest.fail(f"the note ended before it held the log: {slow.returncode} {out!r} {err!r}")
            assert time.monotonic() < deadline, "the note never took the log"
            time.sleep(0.005)
        dosbox.run(root, "TRYALL.COM")
        during = (root / "RESULT.TXT").read_bytes()
        assert slow.poll() is None, "the note was over before the DOS program's opens"
    finally:
        out, err = slow.communicate(timeout=30)
    assert (out, slow.returncode) == (b"", 0), err
    assert (root / "LOGS" / "CALLER1").read_bytes() == OLD + ENTRY
    dosbox.run(root, "TRYALL.COM")
    after = (root / "RESULT.TXT").read_bytes()
    results = lambda text: dict(r.split(":") for r in text.decode().split())
    assert set(results(during).values()) == {"OK"}
    assert set(results(after).values()) == {"OK"}
