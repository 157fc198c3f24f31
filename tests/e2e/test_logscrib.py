"""logscrib end to end: the 64-byte entry, the flags, the clock, and where the bytes land."""
import os

import pytest

SEP = b"*" * 62 + b"\r\n"
STAMP = b"03-15-92 (14:05)  "  # the frozen clock: 15 March 1992, 14:05


def stamped(text, stamp=STAMP):
    return stamp + text.ljust(44)[:44] + b"\r\n"


def text_only(text):
    return b"      " + text.ljust(56)[:56] + b"\r\n"


@pytest.fixture
def node_log(host_tree):
    """Node 1 of a host whose line 30 names CALLER: an empty CALLER1."""
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1")
    return host_tree, log, {"PCBNODE": "1"}


def append(node_log, run_logscrib, *args, when=None, old=b""):
    tree, log, env = node_log
    log.write_bytes(old)
    kw = {} if when is None else {"when": when}
    r = run_logscrib(*args, cwd=tree.root, env=env, **kw)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    data = log.read_bytes()
    assert data[: len(old)] == old, "bytes already in the log changed"
    return data[len(old):]


def test_the_example_entry_byte_for_byte(node_log, run_logscrib):
    assert append(node_log, run_logscrib, "Hello", "world") == (
        b"03-15-92 (14:05)  Hello world" + b" " * 33 + b"\r\n")
    assert append(node_log, run_logscrib, "/T", "Hello", "world") == (
        b"      Hello world" + b" " * 45 + b"\r\n")


WORDS10 = [b"0123456789"] * 6

FLAG_CASES = [
    # name, arguments, bytes appended
    ("no arguments", [], stamped(b"")),
    ("words", ["a", "b"], stamped(b"a b")),
    ("/B before", ["/B", "note"], SEP + stamped(b"note")),
    ("/E after", ["note", "/E"], stamped(b"note") + SEP),
    ("only /B /E", ["/B", "/E"], SEP + stamped(b"") + SEP),
    ("flags anywhere, repeated", ["/E", "a", "/B", "b", "/B", "/E", "c"], SEP + stamped(b"a b c") + SEP),
    ("/T with /B", ["Hello", "/T", "/B"], SEP + text_only(b"Hello")),
    ("/T /B /E", ["/T", "/E", "x", "/B", "/T"], SEP + text_only(b"x") + SEP),
    ("lower case flags are words", ["/b", "/e", "/t"], stamped(b"/b /e /t")),
    ("-h is a word, there are no short options", ["-h"], stamped(b"-h")),
    ("a flag must match whole", ["/BE", "B", "/B ", "/T:"], stamped(b"/BE B /B  /T:")),
    ("inner blanks kept", ["two  blanks", "here"], stamped(b"two  blanks here")),
    ("an empty argument is a blank", ["", "x"], stamped(b" x")),
    ("8-bit text unchanged", [b"caf\xe9", b"\xb0\xdb"], stamped(b"caf\xe9 \xb0\xdb")),
    ("cut after 44 inside a word", [w.decode() for w in WORDS10],
     stamped(b"0123456789 0123456789 0123456789 0123456789 0123")),
    ("exactly 44 with the blank", ["x" * 43], stamped(b"x" * 43 + b" ")),
    ("one long word cut", ["y" * 300], stamped(b"y" * 44)),
    ("/T cut after 56 inside a word", ["/T"] + [w.decode() for w in WORDS10],
     text_only(b"0123456789 0123456789 0123456789 0123456789 0123456789 0")),
    ("/T long word", ["/T", "z" * 57], text_only(b"z" * 56)),
    ("many words past any buffer", ["w"] * 400 + ["/E"], stamped(b"w " * 22) + SEP),
    # No DOS command tail holds a line end: a word cannot forge a second line.
    ("CR, LF and Ctrl-Z in a word are blanks", [b"a\r\nb", b"c\x1ad", b"\n"], stamped(b"a  b c d  ")),
    ("a forged line stays inside the entry", [b"x\r\n03-15-92 (14:05)  forged"],
     stamped(b"x  03-15-92 (14:05)  forged")),
    ("a flag with a line end is a word", [b"/B\r\n", b"/T\n"], stamped(b"/B   /T ")),
    ("/T text too", ["/T", b"\r\n\x1a"], text_only(b"")),
    ("other control bytes stay", [b"tab\tesc\x1bbell\a"], stamped(b"tab\tesc\x1bbell\a")),
]


@pytest.mark.parametrize("args,expected", [c[1:] for c in FLAG_CASES], ids=[c[0] for c in FLAG_CASES])
def test_flags_and_text(node_log, run_logscrib, args, expected):
    got = append(node_log, run_logscrib, *args)
    assert got == expected
    assert len(got) % 64 == 0


CLOCK_CASES = [
    # frozen clock (UTC), date and time fields
    ("2005-07-04 09:03:00", b"07-04-05 (09:03)  "),
    ("1996-07-04 14:05:00", b"07-04-96 (14:05)  "),
    ("2000-01-09 00:00:00", b"01-09-00 (00:00)  "),
    ("2001-12-31 23:59:59", b"12-31-01 (23:59)  "),
    ("1999-12-31 07:05:59", b"12-31-99 (07:05)  "),
]


@pytest.mark.parametrize("when,stamp", CLOCK_CASES, ids=[c[0] for c in CLOCK_CASES])
def test_date_and_time_fields(node_log, run_logscrib, when, stamp):
    assert append(node_log, run_logscrib, "x", when=when) == stamped(b"x", stamp)
    # The text-only layout covers the stamp completely.
    assert append(node_log, run_logscrib, "/T", "x", when=when) == text_only(b"x")


OLD_LOGS = [
    ("empty log", b""),
    ("whole entries", SEP + stamped(b"earlier")),
    ("not a multiple of 64", b"ragged tail without line end"),
    ("odd bytes kept", b"\x00\x1a\r\n\xff" * 21),
]


@pytest.mark.parametrize("old", [c[1] for c in OLD_LOGS], ids=[c[0] for c in OLD_LOGS])
def test_appends_right_at_the_end(node_log, run_logscrib, old):
    # No alignment to 64 bytes, no Ctrl-Z handling: the bytes follow the old end.
    assert append(node_log, run_logscrib, "/B", "new", old=old) == SEP + stamped(b"new")


def test_successive_runs_accumulate(node_log, run_logscrib):
    tree, log, env = node_log
    for args in (["/B", "one"], ["two"], ["/T", "three", "/E"]):
        r = run_logscrib(*args, cwd=tree.root, env=env)
        assert (r.returncode, r.stdout) == (0, b"")
    assert log.read_bytes() == SEP + stamped(b"one") + stamped(b"two") + text_only(b"three") + SEP


LARGE_LOGS = [
    # name, size of the log before the note
    ("ending just short of 2 GiB", 2**31 - 3),
    ("just past 2 GiB", 2**31 + 3),
    ("past 4 GiB", 2**32 + 3),
]


@pytest.mark.parametrize("size", [c[1] for c in LARGE_LOGS], ids=[c[0] for c in LARGE_LOGS])
def test_a_log_of_any_size_takes_its_note_at_its_end(node_log, run_logscrib, size):
    # Sparse, so it costs no disk space; its last bytes are real.
    tree, log, env = node_log
    os.truncate(log, size - 3)
    with open(log, "ab") as f:
        f.write(b"old")
    r = run_logscrib("/B", "new", cwd=tree.root, env=env)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"", b"")
    assert log.stat().st_size == size + 128
    with open(log, "rb") as f:
        f.seek(size - 3)
        assert f.read() == b"old" + SEP + stamped(b"new")
