"""logscrib end to end: every refusal, its exact message and exit code, and an untouched log."""
import os
import resource
import subprocess
import time

import pexpect
import pytest
from conftest import base_env

ENTRY = b"03-15-92 (14:05)  note" + b" " * 40 + b"\r\n"
SEP = b"*" * 62 + b"\r\n"
OLD = b"02-29-92 (09:00)  earlier entry" + b" " * 31 + b"\r\n" + b"ragged"
NOT_FOUND = b"caller file does not exist!"


def write_error(path):
    return b"\nError attempting to write " + path + b"\a\n"


def refused(host_tree, r, stdout, code=1, before=None):
    """The run printed exactly `stdout`, ended with `code`, and left every file as it was."""
    assert (r.stdout, r.returncode, r.stderr) == (stdout, code, b"")
    if before is not None:
        assert host_tree.snapshot() == before


CONFIG_CASES = [
    # name, PCBDAT (None: unset), message, the line on standard error ({root}: the tree)
    ("named file missing", "X.DAT", b"\a\n\nX.DAT file is not available!\n\n",
     "X.DAT: looked for {root}/X.DAT: no such file"),
    ("default missing here", None, b"\a\n\nPCBOARD.DAT file is not available!\n\n",
     "PCBOARD.DAT: looked for {root}/PCBOARD.DAT: no such file"),
    ("unmapped drive", "D:\\PCB\\PCBOARD.DAT", b"\a\n\nD:\\PCB\\PCBOARD.DAT file is not available!\n\n",
     "D:\\PCB\\PCBOARD.DAT: drive D: is not mapped (DOS_DRIVE_D is not set)"),
    ("missing directory", "NOSUCH\\PCBOARD.DAT", b"\a\n\nNOSUCH\\PCBOARD.DAT file is not available!\n\n",
     "NOSUCH\\PCBOARD.DAT: looked for {root}/NOSUCH/PCBOARD.DAT: a directory on the way is missing"),
    ("a directory", "sub", b"\a\n\nsub file is not available!\n\n", "sub: looked for {root}/sub: is a directory"),
    # Opening it must not wait for a writer that never comes.
    ("a FIFO without a writer", "PIPE.DAT", b"\a\n\nPIPE.DAT file is not available!\n\n",
     "PIPE.DAT: looked for {root}/PIPE.DAT: is a FIFO"),
]


def where_line(host_tree, line):
    return (line.format(root=host_tree.root) + "\n").encode()


@pytest.mark.parametrize("pcbdat,message,where", [c[1:] for c in CONFIG_CASES], ids=[c[0] for c in CONFIG_CASES])
def test_configuration_file_not_available(host_tree, run_logscrib, pcbdat, message, where):
    (host_tree.root / "sub").mkdir()
    os.mkfifo(host_tree.root / "PIPE.DAT")
    host_tree.log("1", OLD)  # what an empty line 30 would name
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1", "PCBDAT": pcbdat}, timeout=10)
    # The message stays as it was, byte for byte; the Linux path is on standard error.
    assert (r.stdout, r.returncode, r.stderr) == (message, 1, where_line(host_tree, where))
    assert host_tree.snapshot() == before


def silent_terminal():
    """A terminal nobody types on, kept open here; its path."""
    master, slave = os.openpty()
    silent_terminal.kept = (master, slave)
    return os.ttyname(slave)


# Files that never give line 30: read only so far, and within about a
# second when nothing comes, then as unreadable as a missing one.
UNREADABLE_CASES = [
    ("/dev/zero, endless", lambda root: "/dev/zero", 0),
    ("a terminal nobody types on", lambda root: silent_terminal(), 1),
    ("5 MiB of one line before line 30", lambda root: big_file(root, b"x" * (5 << 20)), 0),
    ("5 MiB of CRs before line 30", lambda root: big_file(root, b"\r" * (5 << 20)), 0),
]


def big_file(root, data):
    (root / "BIG.DAT").write_bytes(data + b"\r\nLINE\r\n" * 30)
    return str(root / "BIG.DAT")


@pytest.mark.parametrize("make,waits", [c[1:] for c in UNREADABLE_CASES], ids=[c[0] for c in UNREADABLE_CASES])
def test_configuration_file_never_giving_its_line_is_not_available(host_tree, run_logscrib, make, waits):
    pcbdat = make(host_tree.root)
    host_tree.log("1", OLD)  # what an empty line 30 would name
    host_tree.log("LINE1", OLD)
    before = host_tree.snapshot()
    started = time.monotonic()
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1", "PCBDAT": pcbdat}, timeout=10)
    took = time.monotonic() - started
    refused(host_tree, r, b"\a\n\n" + pcbdat.encode() + b" file is not available!\n\n", before=before)
    # Waited for the terminal, and gave up well before the run's time limit
    # (a busy machine stretches reading and starting alike).
    assert waits <= took < waits + 5


def test_a_long_earlier_line_is_one_line_within_the_bound(host_tree, run_logscrib):
    (host_tree.root / "PCBOARD.DAT").write_bytes(b"x" * (3 << 20) + b"\r\n" + b"LINE\r\n" * 28 + b"CALLER\r\n")
    host_tree.log("CALLER1", OLD)
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.stdout, r.returncode) == (b"", 0)
    assert (host_tree.root / "CALLER1").read_bytes() == OLD + ENTRY


NUL_CASES = [
    # name, line 30 as it lies on disk, the logs a line cut at its NUL would name
    ("a NUL inside line 30", b"LOGS\\CALLER\0\\OTHER", ["LOGS/CALLER1"]),
    ("a NUL at its end", b"CALLER\0", ["CALLER1"]),
    ("a NUL alone", b"\0", ["1"]),
]


@pytest.mark.parametrize("line30,decoys", [c[1:] for c in NUL_CASES], ids=[c[0] for c in NUL_CASES])
def test_a_nul_in_line_30_makes_the_configuration_file_unreadable(host_tree, run_logscrib, line30, decoys):
    (host_tree.root / "PCBOARD.DAT").write_bytes(b"LINE\r\n" * 29 + line30 + b"\r\nLINE\r\n")
    for name in decoys:
        host_tree.log(name, OLD)
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.stdout, r.returncode) == (b"\a\n\nPCBOARD.DAT file is not available!\n\n", 1)
    assert r.stderr == b"PCBOARD.DAT: line 30 holds a NUL byte\n"
    assert host_tree.snapshot() == before


def test_a_nul_in_another_line_counts_for_nothing(host_tree, run_logscrib):
    (host_tree.root / "PCBOARD.DAT").write_bytes(b"LI\0NE\r\n" * 29 + b"CALLER\r\nLI\0NE\r\n")
    host_tree.log("CALLER1", OLD)
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.stdout, r.returncode) == (b"", 0)
    assert (host_tree.root / "CALLER1").read_bytes() == OLD + ENTRY


def too_long(name):
    return b"Line 30 of " + name + b" is longer than 79 characters\n"


BASE_80 = "L" * 72 + "CALLER1Z"  # cut to 79, with node 2 it would name ...CALLER12

LINE30_CASES = [
    # name, configuration file lines, node, logs a cut or shifted line 30 would name
    ("line 30 of 80 characters", ["x"] * 29 + [BASE_80], "2", [BASE_80[:79] + "2"]),
    ("cut, it names another node's log", ["x"] * 29 + [BASE_80, "CALLER"], "2", [BASE_80[:79] + "2", "CALLER2"]),
    ("line 30 of 200 characters", ["x"] * 29 + ["C" * 200], "1", ["C" * 79 + "1"]),
    ("a short file's long last line", ["x"] * 11 + [BASE_80], "2", [BASE_80[:79] + "2"]),
]


@pytest.mark.parametrize("lines,node,decoys", [c[1:] for c in LINE30_CASES], ids=[c[0] for c in LINE30_CASES])
def test_line_30_longer_than_79_characters_is_refused(host_tree, run_logscrib, lines, node, decoys):
    (host_tree.root / "PCBOARD.DAT").write_bytes(b"".join(l.encode() + b"\r\n" for l in lines))
    for name in decoys + [lines[-1] + node]:
        host_tree.log(name, OLD)
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": node})
    refused(host_tree, r, too_long(b"PCBOARD.DAT"), before=before)


def test_line_30_refusal_names_the_file_as_given(host_tree, run_logscrib):
    host_tree.config("C:\\" + "D" * 80, name="c/BBS/PCBOARD.DAT")
    before = host_tree.snapshot()
    env = {"DOS_DRIVE_C": str(host_tree.root / "c"), "PCBDAT": "C:\\BBS\\PCBOARD.DAT", "PCBNODE": "1"}
    r = run_logscrib("note", cwd=host_tree.root, env=env)
    refused(host_tree, r, too_long(b"C:\\BBS\\PCBOARD.DAT"), before=before)


def make_hidden(path, attrib):
    try:
        os.setxattr(path, "user.DOSATTRIB", attrib)
    except OSError as e:
        pytest.skip(f"no user extended attributes here: {e}")


LOG_CASES = [
    # name, line 30, how the host tree is prepared (None: no log at all), the line on standard error
    ("missing", "CALLER", None, "CALLER1: looked for {root}/CALLER1: no such file"),
    ("only another node's log", "CALLER", lambda t: t.log("CALLER2", OLD),
     "CALLER1: looked for {root}/CALLER1: no such file"),
    ("a directory", "CALLER", lambda t: (t.root / "CALLER1").mkdir(), "CALLER1: looked for {root}/CALLER1: is a directory"),
    ("hidden by its dot", ".CALLER", lambda t: t.log(".CALLER1", OLD),
     ".CALLER1: looked for {root}/.CALLER1: is a hidden file"),
    ("hidden attribute", "CALLER", lambda t: make_hidden(t.log("CALLER1", OLD), b"0x22"),
     "CALLER1: looked for {root}/CALLER1: is a hidden file"),
    ("system attribute", "CALLER", lambda t: make_hidden(t.log("CALLER1", OLD), b"0x4"),
     "CALLER1: looked for {root}/CALLER1: is a system file"),
    ("above the drive's root", "\\..\\CALLER", lambda t: t.log("CALLER1", OLD),
     "\\..\\CALLER1: \"..\" climbs above the root of its drive"),
    ("missing directory", "LOGS\\CALLER", None,
     "LOGS\\CALLER1: looked for {root}/LOGS/CALLER1: a directory on the way is missing"),
    ("unmapped drive", "Q:\\CALLER", lambda t: t.log("CALLER1", OLD),
     "Q:\\CALLER1: drive Q: is not mapped (DOS_DRIVE_Q is not set)"),
    ("a dangling link", "CALLER", lambda t: os.symlink("gone", t.root / "CALLER1"),
     "CALLER1: looked for {root}/CALLER1: no such file"),
    ("a link to a directory", "CALLER", lambda t: ((t.root / "d").mkdir(), os.symlink("d", t.root / "CALLER1")),
     "CALLER1: looked for {root}/CALLER1: is a directory"),
    ("a named pipe", "CALLER", lambda t: os.mkfifo(t.root / "CALLER1"), "CALLER1: looked for {root}/CALLER1: is a FIFO"),
]


@pytest.mark.parametrize("line30,prepare,where", [c[1:] for c in LOG_CASES], ids=[c[0] for c in LOG_CASES])
def test_caller_log_not_found(host_tree, run_logscrib, line30, prepare, where):
    host_tree.config(line30)
    if prepare:
        prepare(host_tree)
    before = host_tree.snapshot()
    r = run_logscrib("/B", "note", "/E", cwd=host_tree.root, env={"PCBNODE": "1"})
    # No line end, and no log is ever created; where it was looked for is on standard error.
    assert (r.stdout, r.returncode, r.stderr) == (NOT_FOUND, 1, where_line(host_tree, where))
    assert host_tree.snapshot() == before


def test_an_unmapped_drive_names_its_variable_even_when_set_empty(host_tree, run_logscrib):
    host_tree.config("C:\\LOGS\\CALLER")
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1", "DOS_DRIVE_C": ""})
    assert (r.stdout, r.returncode, r.stderr) == (
        NOT_FOUND, 1, b"C:\\LOGS\\CALLER1: drive C: is not mapped (DOS_DRIVE_C is empty)\n")


@pytest.mark.parametrize("mode", [0o444, 0o400, 0o555], ids=oct)
def test_read_only_log_even_for_root(host_tree, run_logscrib, mode):
    host_tree.config("CALLER")
    host_tree.log("CALLER1", OLD, mode=mode)
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    refused(host_tree, r, write_error(b"CALLER1"), before=before)


def test_write_error_names_the_dos_path(host_tree, run_logscrib):
    host_tree.config("C:\\BBS\\LOGS\\CALLER")
    host_tree.log("c/bbs/logs/caller7", OLD, mode=0o444)
    before = host_tree.snapshot()
    env = {"DOS_DRIVE_C": str(host_tree.root / "c"), "PCB": "/NODE:007"}
    r = run_logscrib("note", cwd=host_tree.root, env=env)
    refused(host_tree, r, write_error(b"C:\\BBS\\LOGS\\CALLER7"), before=before)


SHARE_CASES = [
    # name, share bytes another program holds, whether the note is written
    ("another writer shutting out writers", ("access-write", "deny-write"), False),
    ("another writer sharing", ("access-write",), False),
    ("a reader shutting out writers", ("access-read", "deny-write"), False),
    ("a reader shutting out readers", ("access-read", "deny-read"), True),
    ("a plain reader", ("access-read",), True),
    ("an open with no share locks", (), True),
]


@pytest.mark.parametrize("held,written", [c[1:] for c in SHARE_CASES], ids=[c[0] for c in SHARE_CASES])
def test_log_held_open_by_another_program(host_tree, run_logscrib, share_locks, held, written):
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1", OLD)
    with share_locks(log, *held):
        r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
        if written:
            assert (r.stdout, r.returncode) == (b"", 0)
            assert log.read_bytes() == OLD + ENTRY
        else:
            refused(host_tree, r, write_error(b"CALLER1"))
            assert log.read_bytes() == OLD
    # Once the other program lets go, the log takes notes again.
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.stdout, r.returncode) == (b"", 0)
    assert log.read_bytes() == OLD + ENTRY * (2 if written else 1)


LONG_CASES = [
    # name, environment, message
    ("PCB over 84", {"PCB": "/NODE:1".ljust(85, "x")}, b"PCB is longer than 84 characters\n"),
    ("PCB over 84 without /NODE:", {"PCB": "x" * 200, "PCBNODE": "1"}, b"PCB is longer than 84 characters\n"),
    ("PCBDAT over 84", {"PCBDAT": "P" * 85}, b"PCBDAT is longer than 84 characters\n"),
    ("PCBNODE of 5", {"PCBNODE": "12345"}, b"PCBNODE is longer than 4 characters\n"),
    ("/NODE:10000", {"PCB": "/NODE:10000"}, b"Node number in PCB is longer than 4 characters\n"),
    ("/NODE:-1000", {"PCB": "/NODE:-1000"}, b"Node number in PCB is longer than 4 characters\n"),
    ("/NODE:65537 would wrap to 1", {"PCB": "/NODE:65537"}, b"Node number in PCB is longer than 4 characters\n"),
    ("/NODE: with 30 digits", {"PCB": "/NODE:" + "9" * 30}, b"Node number in PCB is longer than 4 characters\n"),
]


@pytest.mark.parametrize("env,message", [c[1:] for c in LONG_CASES], ids=[c[0] for c in LONG_CASES])
def test_values_longer_than_their_buffers_are_refused(host_tree, run_logscrib, env, message):
    # Every log a cut or wrapped value could name is there, and stays untouched.
    host_tree.config("CALLER")
    for name in ("CALLER", "CALLER0", "CALLER1", "CALLER1000", "CALLER-100", "CALLER9999", "CALLER1234"):
        host_tree.log(name, OLD)
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env=env)
    refused(host_tree, r, message, before=before)


def test_pcbdat_of_exactly_84_characters(host_tree, run_logscrib):
    name = "P" * 84
    host_tree.config("CALLER", name=name)
    log = host_tree.log("CALLER1")
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBDAT": name, "PCBNODE": "1"})
    assert (r.stdout, r.returncode) == (b"", 0)
    assert log.read_bytes() == ENTRY


def file_size_limit(limit):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


FSIZE_CASES = [
    # name, arguments, room left under the file-size limit
    ("no byte fits", ["note"], 0),
    ("part of the entry fits", ["note"], 30),
    ("separator and part of the entry", ["/B", "note", "/E"], 64 + 10),
    ("all but the last byte", ["/B", "note", "/E"], 191),
]


@pytest.mark.parametrize("args,room", [c[1:] for c in FSIZE_CASES], ids=[c[0] for c in FSIZE_CASES])
def test_failed_write_leaves_the_log_as_it_was(host_tree, run_logscrib, args, room):
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1", OLD)
    r = run_logscrib(*args, cwd=host_tree.root, env={"PCBNODE": "1"},
                     preexec_fn=file_size_limit(len(OLD) + room))
    refused(host_tree, r, write_error(b"CALLER1"), code=255)
    assert log.read_bytes() == OLD


@pytest.fixture
def append_only():
    """append_only(path) sets the append-only flag (chattr +a) on a file, and
    clears it again after the test; skips where the filesystem has no such flag."""
    marked = []

    def mark(path):
        r = subprocess.run(["chattr", "+a", str(path)], capture_output=True)
        if r.returncode != 0:
            pytest.skip(f"no append-only files here: {r.stderr.decode().strip()}")
        marked.append(path)
        return path

    yield mark
    for path in marked:
        subprocess.run(["chattr", "-a", str(path)], check=True)


def test_append_only_log_takes_the_note(host_tree, run_logscrib, append_only):
    host_tree.config("CALLER")
    log = append_only(host_tree.log("CALLER1", OLD))
    for args in (["note"], ["/B", "note", "/E"]):
        r = run_logscrib(*args, cwd=host_tree.root, env={"PCBNODE": "1"})
        assert (r.stdout, r.returncode, r.stderr) == (b"", 0, b"")
    assert log.read_bytes() == OLD + ENTRY + SEP + ENTRY + SEP


def test_append_only_log_keeps_what_a_failed_write_left(host_tree, run_logscrib, append_only):
    # Nothing can be cut from an append-only log: the error is reported, and
    # the part that went out stays.
    host_tree.config("CALLER")
    log = append_only(host_tree.log("CALLER1", OLD))
    r = run_logscrib("/B", "note", cwd=host_tree.root, env={"PCBNODE": "1"},
                     preexec_fn=file_size_limit(len(OLD) + 70))
    refused(host_tree, r, write_error(b"CALLER1"), code=255)
    assert log.read_bytes() == OLD + (SEP + ENTRY)[:70]


def test_write_that_just_fits_the_file_size_limit(host_tree, run_logscrib):
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1", OLD)
    r = run_logscrib("/B", "note", "/E", cwd=host_tree.root, env={"PCBNODE": "1"},
                     preexec_fn=file_size_limit(len(OLD) + 192))
    assert (r.stdout, r.returncode) == (b"", 0)
    assert log.read_bytes() == OLD + SEP + ENTRY + SEP


TERMINAL_CASES = [
    # name, log mode (None: no log), what the terminal receives (the reason
    # on standard error starts a line of its own after the message without one)
    ("log missing", None, b"caller file does not exist!\r\nCALLER1: looked for {root}/CALLER1: no such file\r\n"),
    ("log read-only", 0o444, b"\r\nError attempting to write CALLER1\a\r\n"),
    ("written", 0o644, b""),
]


@pytest.mark.parametrize("mode,shown", [c[1:] for c in TERMINAL_CASES], ids=[c[0] for c in TERMINAL_CASES])
def test_messages_on_a_terminal(host_tree, logscrib_bin, mode, shown):
    # On a terminal the message shows at once and whole, line feeds as new lines.
    host_tree.config("CALLER")
    if mode is not None:
        host_tree.log("CALLER1", b"", mode=mode)
    env = dict(base_env(), PCBNODE="1", TERM="dumb")
    child = pexpect.spawn(str(logscrib_bin), ["note"], cwd=str(host_tree.root), env=env, timeout=10)
    out = child.read()
    child.close()
    assert out == shown.replace(b"{root}", bytes(host_tree.root))
    assert child.exitstatus == (0 if mode == 0o644 else 1)
