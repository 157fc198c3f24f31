"""Stored DOS attributes, written with setfattr in each form the neighbours use, as logscrib and DEL see them."""
import shutil
import subprocess

import pytest
from conftest import base_env, program

OLD = b"02-29-92 (09:00)  earlier entry" + b" " * 31 + b"\r\n"
ENTRY = b"03-15-92 (14:05)  note" + b" " * 40 + b"\r\n"


def record(version, valid, attrib, tail):
    """The binary record as setfattr's hex value: an empty hex text and its
    pad, the version twice, a pad, the valid flags, the attribute, the rest."""
    le = lambda v, n: v.to_bytes(n, "little")
    body = b"\0\0" + le(version, 2) * 2 + b"\0\0" + le(valid, 4) + le(attrib, 4) + bytes(tail)
    return "0x" + body.hex()


FORMS = [
    # name, setfattr value for an attribute, whether the attribute counts
    ("text", lambda a: f'"0x{a:x}"', True),
    ("text with a trailing NUL", lambda a: f'"0x{a:x}\\000"', True),
    ("record version 3", lambda a: record(3, 0x1, a, 40), True),
    ("record version 4", lambda a: record(4, 0x1, a, 48), True),
    ("record version 5", lambda a: record(5, 0x11, a, 8), True),
    ("record, valid bit unset", lambda a: record(5, 0x10, a, 8), False),
]

NOT_FOUND = (b"caller file does not exist!", 1)
WRITE_ERROR = (b"\nError attempting to write CALLER1\a\n", 1)

BITS = [
    # name, attribute, logscrib's output and exit, DEL's message (None: the file goes)
    ("hidden", 0x22, NOT_FOUND, b"File not found\n"),
    ("system", 0x04, NOT_FOUND, b"File not found\n"),
    ("read-only", 0x01, WRITE_ERROR, b"Access denied\n"),
    ("archive only", 0x20, (b"", 0), None),
]


def set_attrib(path, value):
    if shutil.which("setfattr") is None:
        pytest.skip("setfattr is not installed (package attr)")
    r = subprocess.run(["setfattr", "-n", "user.DOSATTRIB", "-v", value, str(path)], capture_output=True)
    if r.returncode != 0:
        pytest.skip(f"no user extended attributes here: {r.stderr.decode().strip()}")


@pytest.mark.parametrize("form,counts", [(f[1], f[2]) for f in FORMS], ids=[f[0] for f in FORMS])
@pytest.mark.parametrize("attrib,note,del_error", [b[1:] for b in BITS], ids=[b[0] for b in BITS])
def test_search_open_and_del_see_the_same_attribute(host_tree, run_logscrib, form, counts, attrib, note,
                                                    del_error):
    if not counts:
        note, del_error = (b"", 0), None  # an ordinary file, whatever the word says
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1", OLD)
    set_attrib(log, form(attrib))

    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    # A log the search passes over is named on standard error, with why.
    why = b"" if note != NOT_FOUND else b"CALLER1: looked for %s: is a %s file\n" % (
        bytes(log), b"hidden" if attrib & 0x02 else b"system")
    assert (r.stdout, r.returncode, r.stderr) == (*note, why)
    assert log.read_bytes() == (OLD + ENTRY if note[1] == 0 else OLD)

    # The write bits are on throughout: read-only comes from the attribute.
    assert log.stat().st_mode & 0o222
    for pattern in ("CALLER?", "caller1"):
        r = subprocess.run([str(program("doscmd")), "/c", f"del {pattern}"], cwd=host_tree.root, env=base_env(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        if del_error is None:
            assert (r.stdout, r.stderr, r.returncode) == (b"", b"", 0), pattern
            assert not log.exists(), pattern
            break
        assert (r.stdout, r.stderr, r.returncode) == (b"", del_error, 1), pattern
        assert log.read_bytes() == OLD, pattern
