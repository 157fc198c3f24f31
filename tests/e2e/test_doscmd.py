"""doscmd beside DOSBox-X: the same ECHO, '>' and DEL lines leave the same files on the shared disk."""
import subprocess

import dosbox
import pytest
from conftest import base_env, program

# name, files before, command lines (as a DOS batch file would run them)
CASES = [
    ("ECHO ends its lines with CR LF", {},
     ["ECHO hello> OUT.TXT", "ECHO two  words>> OUT.TXT", "ECHO.> EMPTY.TXT"]),
    ("a long new name is cut to 8.3", {}, ["ECHO x> VERYLONGNAME.TEXT", "ECHO y>>LONGNAMES"]),
    ("a name with a second dot is never made", {}, ["ECHO x> A.B.C"]),
    ("a long name finds the file of its 8.3 cut", {"CALLER10": b"old\r\n"}, ["ECHO x>> CALLER1000"]),
    ("DEL leaves Linux files named as devices", {"prn": b"p", "aux": b"a", "con.txt": b"c", "LPT1": b"l"},
     ["DEL PRN", "DEL AUX.LOG", "DEL CON", "DEL LPT1"]),
    ("DEL *.* passes over them", {"prn": b"p", "aux": b"a", "con.txt": b"c", "A.TXT": b"x", "B.DAT": b"y"},
     ["echo y| DEL *.*"]),
]


def files(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


def in_emulator(root, lines):
    p = dosbox.start(root, *lines, stderr=subprocess.PIPE)
    _, err = p.communicate(timeout=60)
    if p.returncode != 0:
        pytest.skip(f"DOSBox-X did not run here (exit {p.returncode}): {err[-200:]!r}")


def in_doscmd(root, lines):
    for line in lines:
        subprocess.run([str(program("doscmd")), "/c", line], cwd=root, env=base_env(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=20)


@dosbox.needs_emulator
@pytest.mark.parametrize("before,lines", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_doscmd_leaves_the_files_dosbox_x_leaves(tmp_path, before, lines):
    ours, theirs = tmp_path / "doscmd", tmp_path / "emulator"
    for root in (ours, theirs):
        root.mkdir()
        for name, data in before.items():
            (root / name).write_bytes(data)
    in_emulator(theirs, lines)
    in_doscmd(ours, lines)
    assert files(ours) == files(theirs)


def tree(root):
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None) for p in sorted(root.rglob("*"))}


# command line, working directory below the drive, standard input
CLIMBS = [
    ("DEL ..\\..\\..\\X", "", ""),
    ("ECHO hi > ..\\..\\ESC.TXT", "", ""),
    ("ECHO hi >> C:..\\..\\X", "SUB", ""),
    ("DEL \\..\\..\\*.*", "SUB", "y\n"),
    ("DEL C:\\..\\X", "", ""),
    ("DEL SUB/../../X", "", ""),
    ("ECHO hi > .\\..\\ESC.TXT", "", ""),
    ("DEL *.* < ..\\X", "", ""),
]


@pytest.mark.parametrize("line,cwd,answer", CLIMBS, ids=[c[0] for c in CLIMBS])
def test_no_line_reaches_beside_its_drive(tmp_path, line, cwd, answer):
    drive = tmp_path / "a" / "b" / "drive"
    (drive / "SUB").mkdir(parents=True)
    (drive / "IN.TXT").write_bytes(b"in")
    for where in (tmp_path, tmp_path / "a", tmp_path / "a" / "b"):
        (where / "X").write_bytes(b"outside")
    before = tree(tmp_path)
    env = dict(base_env(), DOS_DRIVE_C=str(drive))
    r = subprocess.run([str(program("doscmd")), "/c", line], cwd=drive / cwd, env=env, input=answer.encode(),
                       capture_output=True, timeout=20)
    assert r.returncode == 1
    assert r.stderr in (b"File not found\n", b"File creation error\n")
    assert tree(tmp_path) == before


def test_echo_writes_no_line_end_a_word_brings(tmp_path):
    r = subprocess.run([str(program("doscmd")), "/c", "ECHO one\r\ntwo\x1a > OUT.TXT"], cwd=tmp_path, env=base_env(),
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    assert (r.returncode, r.stderr) == (0, b"")
    assert (tmp_path / "OUT.TXT").read_bytes() == b"one  two  \r\n"
