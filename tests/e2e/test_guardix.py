"""guardix end to end: usage, the dialogue on both sides, the local keyboard, modes, the port report and port selection."""
import os
import subprocess
import termios
import tty

import pytest

from doorlib import FAILURE, GUARDIX, PROMPT, THANKS, USAGE, Port, door, finish, local, port_failure


def screen(line_bytes):
    """What the local screen shows for what the caller got: each LF CR pair
    is one newline on standard output, which the terminal shows as CR LF."""
    return line_bytes.replace(b"\n\r", b"\r\n")


# No password, no entry: the usage text and exit 1, which every host script
# reads as a refusal (an empty password would let a bare Enter in).
@pytest.mark.parametrize("args", [[], [""], ["", "/C:1", "/M:0"]], ids=["no arguments", "empty password",
                                                                        "empty password with options"])
def test_usage_without_a_password_goes_to_standard_output_only_and_refuses(port, args):
    env = dict(os.environ, DOS_COM1=port.path)
    r = subprocess.run([GUARDIX] + args, env=env, capture_output=True, input=b"\r", timeout=10)
    assert (r.stdout, r.returncode) == (USAGE, 1)
    assert port.quiet() == b""


# The caller types; both sides see the same echo, the line in LF CR pairs.
CALLER_CASES = [
    ("exact", ["secret"], b"secret\r", b"******\n\r" + THANKS, 0),
    ("case differs", ["secret"], b"Secret\r", b"******\n\r" + FAILURE, 1),
    ("blanks echoed and dropped", ["secret"], b"se cr et\r", b"** ** **\n\r" + THANKS, 0),
    ("backspace erases", ["secret"], b"sx\x08ecret\r", b"**\x08 \x08*****\n\r" + THANKS, 0),
    ("backspace with nothing stored", ["secret"], b"\x08\x08secret\r", b"******\n\r" + THANKS, 0),
    ("backspace after a blank drops a character", ["secret"], b"secre \x08t\r",
     b"***** \x08 \x08*\n\r" + FAILURE, 1),
    ("empty reply", ["secret"], b"\r", b"\n\r" + FAILURE, 1),
    ("11th character ends the reply", ["abcdefghijk"], b"abcdefghijk", b"*" * 11 + THANKS, 0),
    ("12 characters never match", ["abcdefghijkl"], b"abcdefghijkl\r", b"*" * 11 + FAILURE, 1),
    ("line feed, delete and ^C are stored", ["a\nb\x7fc\x03"], b"a\nb\x7fc\x03\r", b"******\n\r" + THANKS, 0),
    ("top bit dropped", ["AB"], b"\xc1\xc2\r", b"**\n\r" + THANKS, 0),
    ("password shaped like options", ["/C:1x", "/M:0"], b"/C:1x\r", b"*****\n\r" + THANKS, 0),
    ("lower-case option is no option", ["secret", "/m:1", "debug", "/c:3"], b"secret\r",
     b"******\n\r" + THANKS, 0),
]


# A password no reply can match keeps its dialogue; the sysop is warned on
# standard error (the console here), never on the port.
WARNED = {"12 characters never match": b"guardix: warning: the password on the command line can never be matched: "
                                       b"it is 12 characters long, and a reply keeps 11 at most\r\n"}


@pytest.mark.parametrize("name,args,typed,after_prompt,code", CALLER_CASES, ids=[c[0] for c in CALLER_CASES])
def test_dialogue_with_the_caller(port, name, args, typed, after_prompt, code):
    child = door(args, port)
    port.expect(PROMPT)
    local(child, WARNED.get(name, b"") + screen(PROMPT))
    port.send(typed)
    port.expect(after_prompt)
    rest, status = finish(child)
    assert rest == screen(after_prompt)
    assert status == code


# The sysop types at the local keyboard; the caller sees the same echo.
LOCAL_CASES = [
    ("exact", ["secret"], b"secret\r", b"******\n\r" + THANKS, 0),
    ("backspace", ["secret"], b"secx\x08ret\r", b"****\x08 \x08***\n\r" + THANKS, 0),
    ("Backspace key sends the erase character", ["secret"], b"secx\x7fret\r", b"****\x08 \x08***\n\r" + THANKS, 0),
    ("^C is a key, not a signal", ["a\x03"], b"a\x03\r", b"**\n\r" + THANKS, 0),
    ("top bit kept", ["\xe9"], b"\xe9\r", b"*\n\r" + THANKS, 0),
    ("F1 is 0 then 3Bh: the reply ends at the 0", ["a"], b"a\x1b[11~b\r", b"****\n\r" + THANKS, 0),
    ("F1 the xterm way", ["a"], b"a\x1bOP\r", b"***\n\r" + THANKS, 0),
    ("cursor key fails a real password", ["x"], b"\x1b[A\r", b"**\n\r" + FAILURE, 1),
    ("ESC then a letter is two keys", ["\x1bx"], b"\x1bx\r", b"**\n\r" + THANKS, 0),
]


@pytest.mark.parametrize("name,args,typed,after_prompt,code", LOCAL_CASES, ids=[c[0] for c in LOCAL_CASES])
def test_dialogue_from_the_local_keyboard(port, name, args, typed, after_prompt, code):
    args = [a.encode("latin-1").decode("utf-8", "surrogateescape") for a in args]
    child = door(args, port)
    port.expect(PROMPT)
    local(child, screen(PROMPT))
    child.send(typed)
    port.expect(after_prompt)
    rest, status = finish(child)
    assert rest == screen(after_prompt)
    assert status == code


def test_lone_escape_key_counts_once_no_sequence_follows(port):
    child = door(["\x1b"], port)
    port.expect(PROMPT)
    child.send(b"\x1b")
    port.expect(b"*")
    child.send(b"\r")
    port.expect(b"\n\r" + THANKS)
    assert finish(child)[1] == 0


@pytest.mark.parametrize("mode", ["/M:1", "/M:65537"])
def test_local_mode_leaves_the_port_alone(port, mode):
    child = door(["secret", mode], port)
    local(child, screen(PROMPT))
    port.send(b"secret\r")  # never read: the port is not even opened
    fds = os.listdir("/proc/%d/fd" % child.pid)
    assert port.path not in [os.path.realpath("/proc/%d/fd/%s" % (child.pid, f)) for f in fds]
    child.send(b"secret\r")
    rest, status = finish(child)
    assert (rest, status) == (screen(b"******\n\r" + THANKS), 0)
    assert port.quiet() == b""


@pytest.mark.parametrize("mode", ["/M:2", "/M:-1", "/M:65538"])
def test_other_modes_read_the_caller_but_send_nothing(port, mode):
    child = door(["secret", mode], port)
    local(child, screen(PROMPT))
    port.send(b"secret\r")
    rest, status = finish(child)
    assert (rest, status) == (screen(b"******\n\r" + THANKS), 0)
    assert port.quiet() == b""


def test_local_mode_with_the_diagnostic_option_asks_without_a_prompt(port):
    child = door(["secret", "/M:1", "DEBUG"], port)
    child.send(b"secret\r")
    rest, status = finish(child)
    assert (rest, status) == (screen(b"******\n\r" + THANKS), 0)
    assert port.quiet() == b""


REPORT_IDLE = (b"Modem status: 0xb0      Port status: 0x60\r\n"
               b"\r\nModem status - Clear to Send"
               b"\r\nModem status - Data Set Ready (DSR)"
               b"\r\nModem status - Receive line signal detected"
               b"\r\n Port Status - Transmit holding register (THR) empty"
               b"\r\n Port Status - Transmit shift register (TSR) empty"
               b"\r\n\r\n")
REPORT_DATA = REPORT_IDLE.replace(b"0x60", b"0x61").replace(
    b"detected", b"detected\r\n Port status - Data ready")
REPORT_NO_PORT = b"Modem status: 0x0      Port status: 0x80\r\n\r\n Port Status - Timeout\r\n\r\n"
REPORT_HUNG_UP = b"Modem status: 0x0      Port status: 0x0\r\n\r\n\r\n"

# The report begins by asking the terminal for the cursor row and going to
# column 1 of it: relatively when the terminal did not answer.
DIAGNOSTIC_CASES = [
    ("idle line, terminal silent", ["secret", "DEBUG"], None, b"", b"\r", REPORT_IDLE),
    ("idle line, terminal answers", ["secret", "DEBUG"], None, b"", b"\x1b[7;1H", REPORT_IDLE),
    ("password begins with DEBUG", ["DEBUGGER"], None, b"", b"\r", REPORT_IDLE),
    ("mode 2 still reports", ["secret", "DEBUG", "/M:2"], None, b"", b"\r", REPORT_IDLE),
    ("a byte waiting", ["secret", "DEBUG"], None, b"x", b"\r", REPORT_DATA),
    ("port that cannot be opened", ["secret", "DEBUG"], "/nonexistent/ttyS9", b"", b"\r", REPORT_NO_PORT),
    ("/C:0 names no port", ["secret", "DEBUG", "/C:0"], None, b"", b"\r", REPORT_NO_PORT),
]
# Before the report, standard error says why a port could not be opened.
DIAGNOSTIC_SAID = {
    "port that cannot be opened": port_failure("/nonexistent/ttyS9", "No such file or directory"),
    "/C:0 names no port": b"guardix: /C:0 names no port: no such port (COM1 to COM4 only)\r\n",
}


@pytest.mark.parametrize("name,args,com1,pending,move,report", DIAGNOSTIC_CASES,
                         ids=[c[0] for c in DIAGNOSTIC_CASES])
def test_diagnostic_report(port, name, args, com1, pending, move, report):
    # A byte the caller sent before the door starts waits in the line.
    if pending:
        port.send(pending)
    child = door(args, port, env={"DOS_COM1": com1} if com1 else None)
    local(child, DIAGNOSTIC_SAID.get(name, b"") + b"\x1b[6n")
    if move.startswith(b"\x1b["):
        child.send(b"\x1b[7;33R")
    rest, status = finish(child)
    assert rest == move + report
    assert status == 0
    if not pending:
        assert port.quiet() == b""


def test_port_option_selects_the_port_later_wins():
    ports = [Port() for _ in range(3)]
    try:
        env = {"DOS_COM%d" % (i + 1): p.path for i, p in enumerate(ports)}
        child = door(["secret", "/C:3", "/C:2"], env=env)
        ports[1].expect(PROMPT)
        ports[0].send(b"nope\r")
        ports[2].send(b"nope\r")
        ports[1].send(b"secret\r")
        ports[1].expect(b"******\n\r" + THANKS)
        assert finish(child)[1] == 0
        assert ports[0].quiet() == b"" and ports[2].quiet() == b""
    finally:
        for p in ports:
            p.close()


def test_missing_port_leaves_the_local_keyboard(port):
    child = door(["secret"], env={"DOS_COM1": "fd:987"})
    local(child, screen(PROMPT))
    child.send(b"secret\r")
    rest, status = finish(child)
    assert (rest, status) == (screen(b"******\n\r" + THANKS), 0)


def test_password_is_taken_off_the_command_line(port):
    child = door(["hunter2", "/C:1", "/M:0"], port)
    port.expect(PROMPT)
    with open("/proc/%d/cmdline" % child.pid, "rb") as f:
        cmdline = f.read()
    assert b"hunter2" not in cmdline
    assert [a for a in cmdline.split(b"\0") if a] == [GUARDIX.encode(), b"*", b"/C:1", b"/M:0"]
    port.send(b"hunter2\r")
    assert finish(child)[1] == 0


@pytest.mark.parametrize("typed,out,code", [
    (b"secret\n", b"\n\nPlease input password: \n\nThank You!\n\n", 0),
    (b"secret\r\nmore\r\n", b"\n\nPlease input password: \n\nThank You!\n\n", 0),
    (b"sec ret\n", b"\n\nPlease input password:  \n\nThank You!\n\n", 0),
    (b"wrong\n", b"\n\nPlease input password: \n\nPassword failure!\n\n", 1),
    # Nothing more can come: the reply ends unfinished, a failure.
    (b"secret", b"\n\nPlease input password: \nPassword failure!\n\n", 1),
], ids=["LF", "CR LF", "blank", "wrong", "ends before Enter"])
def test_keyboard_redirected_from_a_pipe(typed, out, code):
    # No controlling terminal: the echoed asterisks have nowhere to go.
    r = subprocess.run([GUARDIX, "secret", "/M:1"], input=typed, capture_output=True, timeout=10,
                       start_new_session=True)
    assert (r.stdout, r.returncode) == (out, code)


# What stands behind COM1 when it is no port: a file or directory is a port
# that cannot be opened (never written); /dev/null is a line that has hung up
# (no character from it). Either way the sysop's reply at the keyboard counts.
NOT_A_PORT_CASES = [
    ("regular file by path", "file", False, REPORT_NO_PORT),
    ("regular file as fd:N", "file", True, REPORT_NO_PORT),
    ("directory", "directory", False, REPORT_NO_PORT),
    ("/dev/null by path", "null", False, REPORT_HUNG_UP),
    ("/dev/null as fd:N", "null", True, REPORT_HUNG_UP),
]


@pytest.mark.parametrize("name,kind,as_fd,report", NOT_A_PORT_CASES, ids=[c[0] for c in NOT_A_PORT_CASES])
def test_what_is_no_port(tmp_path, name, kind, as_fd, report):
    content = b"CALLER LOG\r\nsecret\r\n" * 10
    target = {"file": tmp_path / "caller.log", "directory": tmp_path, "null": "/dev/null"}[kind]
    if kind == "file":
        target.write_bytes(content)
        os.utime(target, (1000000000, 1000000000))
    for args, typed, want in ((["secret"], b"secret\r", screen(PROMPT + b"******\n\r" + THANKS)),
                              (["secret", "DEBUG"], b"", b"\x1b[6n\r" + report)):
        fd = os.open(target, os.O_RDWR if kind != "directory" else os.O_RDONLY) if as_fd else None
        try:
            if as_fd:
                os.set_inheritable(fd, True)
                os.lseek(fd, 4, os.SEEK_SET)
            value = "fd:%d" % fd if as_fd else str(target)
            if "DEBUG" in args and kind != "null":
                why = ("descriptor %d is no line (a file or a directory)" % fd if as_fd else
                       "a directory is no line" if kind == "directory" else "a file is no line")
                want = port_failure(value, why) + want
            child = door(args, env={"DOS_COM1": value}, pass_fds=[fd] if as_fd else [])
            child.send(typed)
            assert finish(child) == (want, 0)
            if as_fd and kind == "file":
                assert os.lseek(fd, 0, os.SEEK_CUR) == 4
        finally:
            if fd is not None:
                os.close(fd)
        if kind == "file":
            assert target.read_bytes() == content
            assert os.stat(target).st_mtime == 1000000000


def queued_input(keyboard):
    """What the terminal holds for its next reader, read through another
    descriptor on it."""
    tty.setraw(keyboard, termios.TCSANOW)  # a flush would lose what it holds
    os.set_blocking(keyboard, False)
    got = b""
    try:
        while True:
            chunk = os.read(keyboard, 1024)
            if not chunk:
                break
            got += chunk
    except BlockingIOError:
        pass
    return got


# The terminal answers the door's cursor request after its 0.3 s wait, with
# the door's report already made: the answer must not reach the shell. The
# keys typed after it are the shell's and stay. What the terminal sends while
# the door waits goes as soon as the door asks; what it sends late goes once
# the report is out, while the door ends (it waits for a late answer until
# 1 s after it asked).
LATE_REPORT_CASES = [
    ("in time", b"\x1b[7;33R", b"", b"\x1b[7;1H", b""),
    ("late", b"", b"\x1b[7;1R", b"\r", b""),
    ("late, keys typed after it stay", b"", b"\x1b[7;1Rls\r", b"\r", b"ls\r"),
    ("begun in time, ended late", b"\x1b[7", b";1Rls\r", b"\r", b"ls\r"),
    ("never", b"", b"", b"\r", b""),
]


@pytest.mark.parametrize("name,in_time,late,move,left", LATE_REPORT_CASES, ids=[c[0] for c in LATE_REPORT_CASES])
def test_diagnostic_report_leaves_no_cursor_report_in_the_shell(port, name, in_time, late, move, left):
    # The shell stays, as the terminal's session leader, while its input is looked at.
    child = door(["secret", "DEBUG"], port, wrap='"$0" "$@"; echo "rc=$?"; exec sleep 60')
    local(child, b"\x1b[6n")
    keyboard = os.open("/proc/%d/fd/0" % child.pid, os.O_RDWR | os.O_NOCTTY)
    try:
        # Written at once: pexpect's send() sleeps before it writes.
        os.write(child.child_fd, in_time)
        local(child, move + REPORT_IDLE)
        os.write(child.child_fd, late)
        # The door has ended: what it left of the terminal's input is the shell's.
        local(child, b"rc=0\r\n")
        assert queued_input(keyboard) == left
    finally:
        os.close(keyboard)
        child.terminate(force=True)
