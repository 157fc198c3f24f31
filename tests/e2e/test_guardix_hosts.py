"""guardix as today's hosts run it: raw telnet streams, a real telnet client, connect-back sockets, DOOR32.SYS, callers who are gone."""
import os
import select
import shutil
import signal
import socket
import subprocess

import pexpect
import pytest

from doorlib import GUARDIX, WAIT, Caller, Host, Port, SocketPort, door, finish, local, port_failure, sleeps_polling
from test_guardix import FAILURE, PROMPT, REPORT_IDLE, REPORT_NO_PORT, THANKS, screen

IAC, SB, SE, NOP = b"\xff", b"\xfa", b"\xf0", b"\xff\xf1"
WILL, WONT, DO, DONT = b"\xfb", b"\xfc", b"\xfd", b"\xfe"
ECHO, SGA, TTYPE, NAWS = b"\x01", b"\x03", b"\x18", b"\x1f"


def naws(cols, rows):
    """A window size report as a client sends it, 0xFF doubled inside."""
    size = bytes([cols >> 8, cols & 255, rows >> 8, rows & 255]).replace(IAC, IAC + IAC)
    return IAC + SB + NAWS + size + IAC + SE


# What a host sends a telnet client before it starts the door, and what the
# client answers, which the host leaves unread for the door.
HOST_NEGOTIATION = IAC + DO + NAWS + IAC + WILL + ECHO + IAC + WILL + SGA
CLIENT_ANSWERS = IAC + WILL + NAWS + naws(80, 24) + IAC + DO + ECHO + IAC + DO + SGA


def test_real_telnet_client_with_the_hosts_negotiation_unread_and_resizes_mid_password():
    if not shutil.which("telnet"):
        pytest.skip("telnet is not installed")
    for password, rc, outcome in (("secret", 0, THANKS), ("sesame", 1, FAILURE)):
        listener = socket.create_server(("127.0.0.1", 0))
        listener.settimeout(WAIT)
        client = pexpect.spawn("telnet", ["127.0.0.1", str(listener.getsockname()[1])], dimensions=(24, 80),
                               timeout=WAIT, env=dict(os.environ, TERM="xterm"))
        child = None
        try:
            conn, _ = listener.accept()
            conn.sendall(HOST_NEGOTIATION)
            conn.set_inheritable(True)
            child = door([password], env={"DOS_COM1": "telnet:fd:%d" % conn.fileno()}, pass_fds=[conn.fileno()])
            conn.close()
            client.expect_exact(b"Please input password: ")
            local(child, screen(PROMPT))
            client.send(b"se")
            client.expect_exact(b"**")
            # Height 13 is a CR and width 255 an IAC IAC; then a height of 8, a ^H.
            client.setwinsize(13, 255)
            client.send(b"c")
            client.expect_exact(b"*")
            client.setwinsize(8, 80)
            client.send(b"ret\r")
            client.expect_exact(b"***")
            client.expect_exact(outcome.strip(b"\n\r"))
            assert finish(child) == (screen(b"******\n\r" + outcome), rc)
        finally:
            if child is not None and child.isalive():
                child.terminate(force=True)
            client.close(force=True)
            listener.close()


# A raw telnet stream handed over as telnet:fd:N. The caller gets exactly
# the bytes of a serial line: the door sends no negotiation of its own.
TELNET_CASES = [
    ("the host's negotiation answered first", ["secret"], CLIENT_ANSWERS + b"secret\r\0", b"******\n\r" + THANKS, 0),
    ("the same, a wrong password", ["secret"], CLIENT_ANSWERS + b"sesame\r\0", b"******\n\r" + FAILURE, 1),
    ("a client that opens negotiation itself", ["secret"],
     IAC + WILL + TTYPE + IAC + DO + ECHO + IAC + WONT + ECHO + IAC + DONT + SGA + b"secret\r\n",
     b"******\n\r" + THANKS, 0),
    ("NOP keep-alives between the keys", ["secret"], b"se" + NOP + b"cr" + NOP + NOP + b"et\r\0",
     b"******\n\r" + THANKS, 0),
    ("resizes holding a CR, a ^H and IAC IAC", ["secret"], b"sec" + naws(255, 13) + naws(80, 8) + b"ret\r\0",
     b"******\n\r" + THANKS, 0),
    ("IAC IAC is 0xFF, taken in 7 bits", ["a\x7fb"], b"a" + IAC + IAC + b"b\r", b"***\n\r" + THANKS, 0),
    ("a NUL is no character", ["ab"], b"a\0b\r\0", b"**\n\r" + THANKS, 0),
]


@pytest.mark.parametrize("name,args,sent,after_prompt,rc", TELNET_CASES, ids=[c[0] for c in TELNET_CASES])
def test_telnet_stream_handed_over_as_a_descriptor(name, args, sent, after_prompt, rc):
    port = SocketPort()
    try:
        port.path = "telnet:" + port.path
        child = door(args, port)
        port.expect(PROMPT)
        port.send(sent)
        port.expect(after_prompt)
        assert finish(child) == (screen(PROMPT + after_prompt), rc)
    finally:
        port.close()


def host(kind, tmp_path):
    if kind == "unix":
        return Host(socket.AF_UNIX, str(tmp_path / "node1.sock"))
    if kind == "tcp6":
        try:
            return Host(socket.AF_INET6)
        except OSError:
            pytest.skip("no IPv6 loopback")
    return Host()


@pytest.mark.parametrize("kind,telnet", [("tcp", False), ("tcp6", False), ("unix", False), ("tcp", True)],
                         ids=["tcp", "tcp IPv6", "unix", "telnet:tcp"])
def test_door_connects_back_to_the_host(tmp_path, kind, telnet):
    h = host(kind, tmp_path)
    caller = None
    try:
        child = door(["secret"], env={"DOS_COM1": ("telnet:" if telnet else "") + h.value})
        caller = h.accept()
        caller.expect(PROMPT)
        caller.send((CLIENT_ANSWERS + b"se" + naws(80, 13) + b"cret\r\0") if telnet else b"secret\r")
        caller.expect(b"******\n\r" + THANKS)
        assert finish(child) == (screen(PROMPT + b"******\n\r" + THANKS), 0)
    finally:
        if caller:
            caller.close()
        h.close()


def closed_tcp_port():
    s = socket.create_server(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# A connection that fails, or a value that names none, is a port that
# cannot be opened: the report shows no carrier and the keyboard answers.
@pytest.mark.parametrize("value", [
    "tcp:127.0.0.1:%d" % closed_tcp_port(), "unix:/nonexistent/node1.sock", "tcp:localhost:23",
    "tcp:127.0.0.1", "tcp:127.0.0.1:0", "tcp:127.0.0.1:65536", "tcp:[::1:23", "tcp:::1:23", "telnet:unix:",
], ids=["refused", "no socket file", "a name, not an address", "no port", "port 0", "port too big",
        "unclosed bracket", "IPv6 without brackets", "empty path"])
def test_a_connection_that_fails_is_a_port_that_cannot_be_opened(value):
    child = door(["secret", "DEBUG"], env={"DOS_COM1": value})
    local(child, port_failure(value, "no connection to the host's socket") + b"\x1b[6n")
    assert finish(child) == (b"\r" + REPORT_NO_PORT, 0)
    child = door(["secret"], env={"DOS_COM1": value})
    local(child, screen(PROMPT))
    child.send(b"secret\r")
    assert finish(child) == (screen(b"******\n\r" + THANKS), 0)


# The lines after the second are the host's and the caller's; none is used.
DOOR32_REST = b"38400\r\nNODE BBS\r\n1\r\nA Caller\r\nCALLER\r\n100\r\n60\r\n1\r\n1\r\n"


def drop_file(tmp_path, lines, name="door32.sys"):
    path = tmp_path / "NODE1" / name
    path.parent.mkdir(exist_ok=True)
    path.write_bytes(lines + DOOR32_REST)
    return path


@pytest.mark.parametrize("via", ["Linux path", "DOS path"])
@pytest.mark.parametrize("kind", ["socket, type 2", "telnet socket, type 2", "pseudo-terminal, type 1"])
def test_door32_names_the_callers_handle(tmp_path, kind, via):
    port = Port() if kind.startswith("pseudo") else SocketPort()
    try:
        fd = port.slave if kind.startswith("pseudo") else port.theirs.fileno()
        os.set_inheritable(fd, True)
        path = drop_file(tmp_path, b"%d\r\n%d\r\n" % (1 if kind.startswith("pseudo") else 2, fd))
        value = "door32:" + (str(path) if via == "Linux path" else "C:\\NODE1\\DOOR32.SYS")
        telnet = kind.startswith("telnet")
        child = door(["secret"], env={"DOS_COM1": ("telnet:" if telnet else "") + value, "DOS_DRIVE_C": str(tmp_path)},
                     pass_fds=[fd])
        port.expect(PROMPT)
        port.send((CLIENT_ANSWERS + b"secret\r\0") if telnet else b"secret\r")
        port.expect(b"******\n\r" + THANKS)
        assert finish(child)[1] == 0
    finally:
        port.close()


# Type 0, or a socket type with the handle -1 (as some hosts write it), means
# no handle: the console is the caller.
@pytest.mark.parametrize("via", ["Linux path", "DOS path"])
@pytest.mark.parametrize("lines", [b"0\r\n%d\r\n", b"2\r\n-1\r\n"], ids=["type 0", "type 2, handle -1"])
def test_door32_of_type_0_the_console_is_the_caller(tmp_path, via, lines):
    port = SocketPort()  # a handle on line 2 that must stay unused
    try:
        path = drop_file(tmp_path, lines.replace(b"%d", b"%d" % port.theirs.fileno()))
        env = {"DOS_COM1": "door32:" + (str(path) if via == "Linux path" else "c:\\node1\\door32.sys"),
               "DOS_DRIVE_C": str(tmp_path)}
        child = door(["secret"], env=env, pass_fds=[port.theirs.fileno()])
        local(child, screen(PROMPT))
        child.send(b"secret\r")
        assert finish(child) == (screen(b"******\n\r" + THANKS), 0)
        child = door(["secret", "DEBUG"], env=env)
        local(child, port_failure(env["DOS_COM1"], "the DOOR32.SYS says the console is the caller") + b"\x1b[6n")
        assert finish(child) == (b"\r" + REPORT_NO_PORT, 0)
        assert port.quiet() == b""
    finally:
        port.close()


NO_TYPE = "the DOOR32.SYS names no comm type 1 or 2 and handle"


@pytest.mark.parametrize("lines,why", [
    (None, "the DOOR32.SYS cannot be read"), (b"3\r\n5\r\n", NO_TYPE), (b"2\r\n987\r\n", "descriptor 987 is not open"),
    (b"2\r\n", NO_TYPE), (b"2\r\n-2\r\n", NO_TYPE), (b"telnet\r\n5\r\n", NO_TYPE), (b"\x1a2\r\n5\r\n", NO_TYPE),
], ids=["no file", "type 3", "handle not open", "no second line", "negative handle", "no number", "Ctrl-Z first"])
def test_a_drop_file_that_cannot_be_used_is_a_port_that_cannot_be_opened(tmp_path, lines, why):
    path = tmp_path / "door32.sys"
    if lines is not None:
        path.write_bytes(lines)
    child = door(["secret", "DEBUG"], env={"DOS_COM1": "door32:" + str(path)})
    local(child, port_failure("door32:" + str(path), why) + b"\x1b[6n")
    assert finish(child) == (b"\r" + REPORT_NO_PORT, 0)


def headless(args, com1, keyboard, pass_fds=()):
    """The door with no terminal at all; keyboard: "ended" (/dev/null), "not
    there" (standard input closed) or "pipe" (left open, written by the test)."""
    stdin = {"ended": subprocess.DEVNULL, "pipe": subprocess.PIPE}.get(keyboard)
    return subprocess.Popen([GUARDIX] + args, stdin=stdin, stdout=subprocess.PIPE, pass_fds=pass_fds,
                            preexec_fn=(lambda: os.close(0)) if keyboard == "not there" else None,
                            env=dict(os.environ, DOS_COM1=com1), start_new_session=True)


@pytest.fixture
def doors():
    """The headless doors a test starts, ended if the test fails before they end."""
    started = []
    yield started
    for proc in started:
        if proc.poll() is None:
            proc.kill()
        proc.communicate()


class HandedOver:
    """A caller's line of each kind, with the value for DOS_COM1 and the
    caller's end once the door has it."""

    def __init__(self, kind, tmp_path):
        self.kind, self.host, self.port = kind, None, None
        if kind in ("connect-back", "telnet connect-back"):
            self.host = Host()
            self.value = self.host.value
        elif kind == "pseudo-terminal":
            self.port = Port()
            self.value = self.port.path
        else:
            self.port = SocketPort()
            self.value = self.port.path
        self.telnet = kind.startswith("telnet")
        if self.telnet:
            self.value = "telnet:" + self.value
        self.pass_fds = [self.port.theirs.fileno()] if isinstance(self.port, SocketPort) else []

    def caller(self):
        if self.host and not self.port:
            self.port = self.host.accept()
        return self.port

    def typed(self, data):
        return (CLIENT_ANSWERS + data + NOP).replace(b"\r", b"\r\0") if self.telnet else data

    def close(self):
        if self.port:
            self.port.close()
        if self.host:
            self.host.close()


SENDS_AND_HANGS_UP = ["socket", "telnet socket", "connect-back", "telnet connect-back"]


@pytest.mark.parametrize("keyboard", ["ended", "not there"])
@pytest.mark.parametrize("kind", SENDS_AND_HANGS_UP)
def test_the_caller_sends_the_password_and_hangs_up_at_once(tmp_path, doors, kind, keyboard):
    line = HandedOver(kind, tmp_path)
    try:
        if line.host is None:
            # Gone before the door even starts: its prompt cannot be sent.
            line.caller().send(line.typed(b"secret\r"))
            line.caller().hang_up()
        proc = headless(["secret"], line.value, keyboard, line.pass_fds)
        doors.append(proc)
        if line.host is not None:
            caller = line.caller()
            caller.send(line.typed(b"secret\r"))
            caller.hang_up()
        out, _ = proc.communicate(timeout=WAIT)
        assert (out, proc.returncode) == (b"\n\nPlease input password: \n\nThank You!\n\n", 0)
    finally:
        line.close()


HANGS_UP_MID_REPLY = ["pseudo-terminal", "socket", "telnet socket", "connect-back"]


@pytest.mark.parametrize("keyboard", ["ended", "not there"])
@pytest.mark.parametrize("kind", HANGS_UP_MID_REPLY)
def test_the_caller_hangs_up_mid_reply_and_nobody_is_at_the_keyboard(tmp_path, doors, kind, keyboard):
    line = HandedOver(kind, tmp_path)
    try:
        proc = headless(["sec"], line.value, keyboard, line.pass_fds)
        doors.append(proc)
        caller = line.caller()
        caller.expect(PROMPT)
        caller.send(line.typed(b"sec"))  # the whole password, but no Enter
        caller.expect(b"***")
        caller.hang_up()
        out, _ = proc.communicate(timeout=WAIT)
        assert (out, proc.returncode) == (b"\n\nPlease input password: \nPassword failure!\n\n", 1)
    finally:
        line.close()


def test_after_a_hang_up_an_open_pipe_at_the_keyboard_is_still_waited_for(tmp_path, doors):
    for rest, want, rc in ((b"ret\r", b"\n\nThank You!\n\n", 0), (b"re", b"\nPassword failure!\n\n", 1)):
        line = HandedOver("socket", tmp_path)
        try:
            proc = headless(["secret"], line.value, "pipe", line.pass_fds)
            doors.append(proc)
            caller = line.caller()
            caller.expect(PROMPT)
            caller.send(b"sec")
            caller.expect(b"***")
            caller.hang_up()
            # It has seen the hang-up and waits on for the pipe alone.
            sleeps_polling(proc.pid, 1)
            assert proc.poll() is None
            # The caller's three characters stay; the pipe's end without
            # Enter leaves the reply unfinished.
            out, _ = proc.communicate(rest, timeout=WAIT)
            assert (out, proc.returncode) == (b"\n\nPlease input password: " + want, rc)
        finally:
            line.close()


def test_with_the_keyboard_ended_the_report_and_the_reading_modes_still_wait_for_the_port(doors):
    port = Port()
    try:
        proc = headless(["secret", "DEBUG"], port.path, "ended")
        doors.append(proc)
        out, _ = proc.communicate(timeout=WAIT)
        assert (out, proc.returncode) == (REPORT_IDLE.replace(b"\r\n", b"\n"), 0)
        # Mode 2 first uses the port when it polls it; the caller still answers.
        proc = headless(["secret", "/M:2"], port.path, "ended")
        doors.append(proc)
        sleeps_polling(proc.pid, 1)
        assert proc.poll() is None
        port.send(b"secret\r")
        out, _ = proc.communicate(timeout=WAIT)
        assert (out, proc.returncode) == (b"\n\nPlease input password: \n\nThank You!\n\n", 0)
        assert port.quiet() == b""
    finally:
        port.close()


def the_rest(line, kind, caller):
    """What the next program the host runs finds on the caller's line once
    the door has ended: read from the door's own end of it."""
    if kind.startswith("pseudo-terminal"):
        return line.port.quiet_slave()
    if kind in ("socket", "telnet socket"):
        line.port.theirs.setblocking(False)
        try:
            return line.port.theirs.recv(4096)
        except BlockingIOError:
            return b""
    # The door's own connection closes with it. A TCP socket closed with
    # bytes unread is reset, not ended: the reset shows they stayed unread.
    caller.ours.settimeout(WAIT)
    try:
        got = caller.ours.recv(4096)
    except ConnectionResetError:
        return "reset"
    return got or "ended"


# The caller types the reply and at once the first keys for the host's menu
# (a telnet caller with a command among them): the door takes nothing past
# the byte that ends the reply (the Enter, whole; or the 11th character).
TYPE_AHEAD_KINDS = ["pseudo-terminal", "pseudo-terminal as fd:N", "socket", "telnet socket",
                    "connect-back", "telnet connect-back"]
TYPE_AHEAD_REPLIES = [
    ("right", ["secret"], b"secret\r", b"******\n\r" + THANKS, 0),
    ("wrong", ["secret"], b"sesame\r", b"******\n\r" + FAILURE, 1),
    ("11th character", ["abcdefghijk"], b"abcdefghijk", b"*" * 11 + THANKS, 0),
]


@pytest.mark.parametrize("reply,args,typed,echoed,rc", TYPE_AHEAD_REPLIES, ids=[r[0] for r in TYPE_AHEAD_REPLIES])
@pytest.mark.parametrize("kind", TYPE_AHEAD_KINDS)
def test_type_ahead_stays_on_the_line_for_the_host(tmp_path, kind, reply, args, typed, echoed, rc):
    line = HandedOver(kind.replace(" as fd:N", ""), tmp_path)
    child = None
    try:
        fds = list(line.pass_fds)
        if kind == "pseudo-terminal as fd:N":
            os.set_inheritable(line.port.slave, True)
            fds.append(line.port.slave)
            line.value = "fd:%d" % line.port.slave
        child = door(args, env={"DOS_COM1": line.value}, pass_fds=fds)
        caller = line.caller()
        caller.expect(PROMPT)
        rest = b"M" + NOP + b"ENU\r\0" if line.telnet else b"MENU\r"
        caller.send(line.typed(typed) + rest)
        caller.expect(echoed)
        assert finish(child)[1] == rc
        # The client's NOP after the Enter is past it too.
        want = "reset" if "connect-back" in kind else (NOP + rest if line.telnet else rest)
        assert the_rest(line, kind, caller) == want
    finally:
        if child is not None and child.isalive():
            child.terminate(force=True)
        line.close()


@pytest.mark.parametrize("drop_file", ["a terminal nobody types on", "/dev/zero"])
def test_a_drop_file_that_never_ends_is_a_port_that_cannot_be_opened(drop_file):
    master, slave = os.openpty()
    path = os.ttyname(slave) if drop_file.startswith("a terminal") else drop_file
    child = None
    try:
        # A door that read on would never prompt.
        child = door(["secret"], env={"DOS_COM1": "door32:" + path})
        local(child, screen(PROMPT))
        child.send(b"secret\r")
        assert finish(child) == (screen(b"******\n\r" + THANKS), 0)
        # The drop file's terminal was only read, never written.
        assert select.select([master], [], [], 0)[0] == []
    finally:
        if child is not None and child.isalive():
            child.terminate(force=True)
        os.close(master)
        os.close(slave)


# A FIFO named as the port is no port: opened both ways it would give the
# door its own prompt back as the reply. Nobody types at the keyboard: the
# door waits, never failing nor passing on its own output.
@pytest.mark.parametrize("password", ["secret", "\n"], ids=["secret", "LF, the prompt's first byte"])
def test_a_fifo_named_as_the_port_is_no_port(tmp_path, password):
    fifo = tmp_path / "com1"
    os.mkfifo(fifo)
    child = door([password], env={"DOS_COM1": str(fifo)})
    try:
        local(child, screen(PROMPT))
        # Its prompt is out and it waits for the keyboard alone, no reply taken.
        sleeps_polling(child.pid, 1)
        assert child.isalive()
        child.send(b"secret\r")
        assert finish(child) == (screen(b"******\n\r" + (THANKS if password == "secret" else FAILURE)),
                                 0 if password == "secret" else 1)
    finally:
        if child.isalive():
            child.terminate(force=True)


# A pipe the host hands over is used only the way it is open: the caller's
# keys come in through a read end, which is never written; a write end
# gets the dialogue and is never read.
def test_a_pipe_handed_over_is_used_one_way_only():
    r, w = os.pipe()
    os.set_inheritable(r, True)
    child = door(["secret"], env={"DOS_COM1": "fd:%d" % r}, pass_fds=[r])
    try:
        local(child, screen(PROMPT))
        os.write(w, b"secret\r")
        assert finish(child) == (screen(b"******\n\r" + THANKS), 0)
    finally:
        os.close(r)
        os.close(w)
    r, w = os.pipe()
    os.set_inheritable(w, True)
    child = door(["secret"], env={"DOS_COM1": "fd:%d" % w}, pass_fds=[w])
    try:
        local(child, screen(PROMPT))
        assert os.read(r, 100) == PROMPT
        sleeps_polling(child.pid, 1)  # the keyboard alone: the write end is not read
        assert child.isalive()
        child.send(b"secret\r")
        assert finish(child) == (screen(b"******\n\r" + THANKS), 0)
        assert os.read(r, 100) == b"******\n\r" + THANKS
    finally:
        os.close(r)
        os.close(w)


DM = b"\xf2"


def telnet_client(listener):
    return pexpect.spawn("telnet", ["127.0.0.1", str(listener.getsockname()[1])], dimensions=(24, 80),
                         timeout=WAIT, env=dict(os.environ, TERM="xterm"))


# The real client's Synch (IAC DM, the DM urgent), alone or after its
# interrupt: the caller's keys around it make the password.
SYNCH_COMMANDS = [("send synch", [b"send synch"]), ("interrupt, autosynch on", [b"toggle autosynch", b"send ip"])]


@pytest.mark.parametrize("commands", [c[1] for c in SYNCH_COMMANDS], ids=[c[0] for c in SYNCH_COMMANDS])
def test_real_telnet_clients_synch_is_no_character(commands):
    if not shutil.which("telnet"):
        pytest.skip("telnet is not installed")
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(WAIT)
    client = telnet_client(listener)
    child = None
    try:
        conn, _ = listener.accept()
        conn.sendall(HOST_NEGOTIATION)
        conn.set_inheritable(True)
        child = door(["secret"], env={"DOS_COM1": "telnet:fd:%d" % conn.fileno()}, pass_fds=[conn.fileno()])
        conn.close()
        client.expect_exact(b"Please input password: ")
        client.send(b"sec")
        client.expect_exact(b"***")
        for command in commands:
            client.send(b"\x1d")  # the client's escape: its own prompt
            client.expect_exact(b"telnet> ")
            client.send(command + b"\r")
        client.send(b"ret\r")
        client.expect_exact(b"***")
        client.expect_exact(THANKS.strip(b"\n\r"))
        assert finish(child) == (screen(PROMPT + b"******\n\r" + THANKS), 0)
    finally:
        if child is not None and child.isalive():
            child.terminate(force=True)
        client.close(force=True)
        listener.close()


# A client's urgent byte sent raw: IAC DM with the DM urgent, or a DM sent
# urgent on its own after the IAC, between the keys.
URGENT_SENDS = [("IAC DM, DM urgent", [(IAC + DM, socket.MSG_OOB)]),
                ("IAC, then DM urgent alone", [(IAC, 0), (DM, socket.MSG_OOB)])]


@pytest.mark.parametrize("sends", [c[1] for c in URGENT_SENDS], ids=[c[0] for c in URGENT_SENDS])
@pytest.mark.parametrize("via", ["telnet:fd:", "telnet:tcp:"])
def test_raw_urgent_data_is_read_in_line_and_dropped(via, sends):
    h = Host()
    client = conn = child = None
    try:
        if via == "telnet:fd:":
            client = socket.create_connection(h.sock.getsockname())
            conn, _ = h.sock.accept()
            conn.set_inheritable(True)
            child = door(["secret"], env={"DOS_COM1": "telnet:fd:%d" % conn.fileno()}, pass_fds=[conn.fileno()])
            caller = Caller(client)
        else:
            child = door(["secret"], env={"DOS_COM1": "telnet:" + h.value})
            caller = h.accept()
        caller.expect(PROMPT)
        caller.send(b"sec")
        caller.expect(b"***")
        for data, flags in sends:
            caller.ours.send(data, flags)
        caller.send(b"ret\r\0")
        caller.expect(b"***\n\r" + THANKS)
        assert finish(child) == (screen(PROMPT + b"******\n\r" + THANKS), 0)
    finally:
        if child is not None and child.isalive():
            child.terminate(force=True)
        for s in (client, conn):
            if s is not None:
                s.close()
        h.close()


def test_a_pseudo_terminal_closed_before_the_door_read_the_keys_has_thrown_them_away(doors):
    # The door takes the caller's keys only as it asks for them; a
    # pseudo-terminal whose far end closes throws away what its reader has
    # not taken. Stopped meanwhile, the door finds the line hung up and
    # empty: no one is let in, and nothing waits.
    port = Port()
    try:
        proc = headless(["secret"], port.path, "ended")
        doors.append(proc)
        port.expect(PROMPT)
        os.kill(proc.pid, signal.SIGSTOP)
        port.send(b"secret\r")
        port.hang_up()
        os.kill(proc.pid, signal.SIGCONT)
        out, _ = proc.communicate(timeout=WAIT)
        assert (out, proc.returncode) == (b"\n\nPlease input password: \nPassword failure!\n\n", 1)
    finally:
        port.close()
