"""doscmd and the note writer beside DOSBox-X: files a DOS program holds open, attributes DOSBox-X's ATTRIB sets."""
import concurrent.futures
import subprocess

import dosbox
import pytest
from conftest import base_env, clock_env, program
from test_logscrib_emulator import OLD, dos_line, drive

DENIED = (b"", b"Access denied\n", 1)


@pytest.fixture(autouse=True)
def peers():
    dosbox.require()


def doscmd(root, text):
    e = base_env()
    e["DOS_DRIVE_C"] = str(root)
    r = subprocess.run([str(program("doscmd")), "/c", text], cwd=root, env=e, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
    return r.stdout, r.stderr, r.returncode


# doscmd's redirections open as DOS's compatibility mode does and DEL
# refuses a file another process has open: beside a DOS program that holds
# the log for writing, with or without the emulator's lock, nothing of ours
# writes or deletes it; beside one that only reads, >> appends, DEL still
# refuses.
HELD = [
    (0x02, {">>": DENIED, ">": DENIED, "DEL": DENIED}),
    (0x22, {">>": DENIED, ">": DENIED, "DEL": DENIED}),
    (0x42, {">>": DENIED, ">": DENIED, "DEL": DENIED}),
    (0x40, {">>": (b"", b"", 0), "DEL": DENIED}),
]
COMMANDS = {">>": "ECHO x>>LOGS\\CALLER1", ">": "ECHO x>LOGS\\CALLER1", "DEL": "DEL LOGS\\CALLER1"}


def test_doscmd_against_a_file_a_dos_program_holds(tmp_path):
    roots = {m: drive(tmp_path, f"m{m:02x}") for m, _ in HELD}
    with dosbox.holding(roots):
        with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
            runs = {(m, c): pool.submit(doscmd, roots[m], COMMANDS[c]) for m, want in HELD for c in want}
            got = {k: f.result() for k, f in runs.items()}
    assert got == {(m, c): r for m, want in HELD for c, r in want.items()}
    for m, want in HELD:
        appended = doscmd(roots[m], "ECHO x")[0] if want[">>"][2] == 0 else b""
        tail = dos_line(m) if dosbox.writes(m) else b""
        assert (roots[m] / "LOGS" / "CALLER1").read_bytes() == OLD + appended + tail, f"{m:02X}"


def note(root, node):
    e = base_env()
    e.update(clock_env(), DOS_DRIVE_C=str(root), PCBNODE=str(node))
    r = subprocess.run([str(program("logscrib")), "note"], cwd=root, env=e, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
    return r.stdout, r.returncode


# What DOSBox-X's ATTRIB keeps in its side files counts here: a log the DOS
# host hid or made a system file takes no note and DEL leaves it; a note
# sets the archive bit that ATTRIB -A took away, as the emulator shows.
def test_attrib_in_the_emulator(tmp_path):
    root = drive(tmp_path)
    logs = root / "LOGS"
    for n in (2, 3):
        (logs / f"CALLER{n}").write_bytes(OLD)
    dosbox.run(root, "ATTRIB +H LOGS\\CALLER1", "ATTRIB +S LOGS\\CALLER2", "ATTRIB -A LOGS\\CALLER3")
    missing = (b"caller file does not exist!", 1)
    assert [note(root, n) for n in (1, 2, 3)] == [missing, missing, (b"", 0)]
    assert [doscmd(root, f"DEL LOGS\\CALLER{n}") for n in (1, 2)] == [(b"", b"File not found\n", 1)] * 2
    assert [(logs / f"CALLER{n}").read_bytes() for n in (1, 2)] == [OLD, OLD]
    assert len((logs / "CALLER3").read_bytes()) == 2 * len(OLD)
    dosbox.run(root, "ATTRIB LOGS\\CALLER3 > C:\\A3.TXT", "ATTRIB LOGS\\CALLER1 > C:\\A1.TXT")
    shown = {n: (root / f"A{n}.TXT").read_bytes().split(b"C:\\")[0] for n in (1, 3)}
    assert (b"A" in shown[3], b"H" in shown[1]) == (True, True), shown
