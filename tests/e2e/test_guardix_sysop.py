"""guardix for a sysop: --help and --version, the password file, the idle limit, the system log line, output kept on a signal."""
import os
import re
import signal
import socket
import subprocess
import time

import pytest

from conftest import program
from doorlib import FAILURE, GUARDIX, INFO, LOCAL_PROMPT, NOTICE, PROMPT, THANKS, USAGE, WAIT, Host, message, \
    sleeps_polling


def env_with(**values):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("DOS_COM", "GUARDIX_", "PCB"))}
    e.update(values)
    return e


def headless(args, env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, pass_fds=(), prefix=()):
    """The door without a terminal: standard input a pipe the test writes."""
    return subprocess.Popen(list(prefix) + [GUARDIX] + list(args), env=env, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, pass_fds=pass_fds, start_new_session=True)


# ---- --help and --version ----------------------------------------------------------

def version():
    with open(os.path.join(os.path.dirname(GUARDIX), "..", "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1).encode()


@pytest.mark.parametrize("name", ["guardix", "logscrib", "doscmd"])
@pytest.mark.parametrize("ask", ["--help", "--version"])
def test_help_and_version_alone_touch_nothing(tmp_path, port, name, ask):
    log = tmp_path / "CALLER1"
    log.write_bytes(b"old\r\n")
    (tmp_path / "PCBOARD.DAT").write_bytes(b"x\r\n" * 29 + b"CALLER\r\n")
    env = env_with(DOS_COM1=port.path, PCBNODE="1", GUARDIX_PASSWORD_FILE=str(tmp_path / "missing"))
    r = subprocess.run([str(program(name)), ask], env=env, cwd=tmp_path, capture_output=True,
                       stdin=subprocess.DEVNULL, timeout=10)
    assert (r.returncode, r.stderr) == (0, b"")
    if ask == "--version":
        assert r.stdout == b"%s (bbsdoors) %s\n" % (name.encode(), version())
    elif name == "guardix":
        assert r.stdout.startswith(USAGE)
    else:
        assert r.stdout.startswith(b"\nSyntax: LOGSCRIB" if name == "logscrib" else b"Usage: doscmd /c command\n")
    assert log.read_bytes() == b"old\r\n"
    assert port.quiet() == b""


@pytest.mark.parametrize("args", [["--help", "/C:1"], ["-h"]], ids=["--help /C:1", "-h"])
def test_help_with_more_arguments_or_short_is_a_password(port, args):
    # Only the whole command line "--help" asks; with an option it is the
    # password, and so is -h: the door has no short options.
    p = headless(args, env_with(DOS_COM1=port.path))
    port.expect(PROMPT)
    port.send(args[0].encode() + b"\r")
    port.expect(b"*" * len(args[0]) + b"\n\r" + THANKS)
    assert p.wait(WAIT) == 0


# ---- the password file -------------------------------------------------------------

def password_file(tmp_path, data, mode=0o600, name="door.pw"):
    path = tmp_path / name
    path.write_bytes(data)
    path.chmod(mode)
    return path


@pytest.mark.parametrize("data", [b"secret\n", b"secret\r\n", b"secret", b"secret\r\nsecond line\r\n"],
                         ids=["LF", "CR LF", "no line end", "more lines"])
@pytest.mark.parametrize("args", [[], ["/C:1", "/M:0"]], ids=["no arguments", "options only"])
def test_the_password_file_gives_the_password(tmp_path, port, data, args):
    env = env_with(DOS_COM1=port.path, GUARDIX_PASSWORD_FILE=str(password_file(tmp_path, data)))
    p = headless(args, env)
    port.expect(PROMPT)
    port.send(b"secret\r")
    port.expect(b"******\n\r" + THANKS)
    out, err = p.communicate(timeout=WAIT)
    assert (p.returncode, err) == (0, b"")
    # The password is nowhere on the command line.
    assert b"secret" not in b"".join(a.encode() for a in args)


def test_with_the_password_file_the_first_argument_is_no_password(tmp_path, port):
    env = env_with(DOS_COM1=port.path, GUARDIX_PASSWORD_FILE=str(password_file(tmp_path, b"secret\n")))
    p = headless(["other"], env)
    port.expect(PROMPT)
    port.send(b"other\r")
    port.expect(b"*****\n\r" + FAILURE)
    assert p.wait(WAIT) == 1


def test_a_password_file_by_dos_path(tmp_path, port):
    (tmp_path / "BBS").mkdir()
    password_file(tmp_path / "BBS", b"secret\r\n", name="door.pw")
    env = env_with(DOS_COM1=port.path, DOS_DRIVE_C=str(tmp_path), GUARDIX_PASSWORD_FILE="C:\\BBS\\DOOR.PW")
    p = headless([], env)
    port.expect(PROMPT)
    port.send(b"secret\r")
    port.expect(b"******\n\r" + THANKS)
    assert p.wait(WAIT) == 0


BAD_FILE_CASES = [
    # name, how the file is made (returns the value), what standard error says after "guardix: password file "
    ("missing", lambda t: str(t / "none"), "{v}: no such file"),
    ("a directory", lambda t: str(t), "{v}: is a directory"),
    ("a FIFO", lambda t: (os.mkfifo(t / "fifo"), str(t / "fifo"))[1], "{v}: is a FIFO"),
    ("a device", lambda t: "/dev/zero", "{v}: is a device, not a file"),
    ("empty", lambda t: str(password_file(t, b"")), "{v}: it is empty"),
    ("first line empty", lambda t: str(password_file(t, b"\r\nsecret\r\n")), "{v}: its first line is empty"),
    ("first line too long", lambda t: str(password_file(t, b"x" * 80 + b"\n")),
     "{v}: its password can never be matched: it is 80 characters long, and a reply keeps 11 at most"),
    ("unmapped drive", lambda t: "Q:\\DOOR.PW", "{v}: drive Q: is not mapped (DOS_DRIVE_Q is not set)"),
    ("missing DOS path", lambda t: "C:\\BBS\\DOOR.PW", "{v} ({t}/BBS/DOOR.PW): a directory on the way is missing"),
]


@pytest.mark.parametrize("make,said", [c[1:] for c in BAD_FILE_CASES], ids=[c[0] for c in BAD_FILE_CASES])
def test_a_password_file_that_gives_no_password_refuses_before_the_caller_sees_anything(tmp_path, port, make,
                                                                                    said):
    value = make(tmp_path)
    env = env_with(DOS_COM1=port.path, DOS_DRIVE_C=str(tmp_path), GUARDIX_PASSWORD_FILE=value)
    r = subprocess.run([GUARDIX, "/C:1"], env=env, capture_output=True, input=b"secret\r", timeout=10)
    line = "guardix: password file " + said.format(v=value, t=tmp_path) + "\n"
    assert (r.returncode, r.stdout, r.stderr) == (1, b"", line.encode())
    assert port.quiet() == b""


def test_a_password_file_others_can_read_is_warned_of(tmp_path):
    path = password_file(tmp_path, b"secret\n", mode=0o644)
    r = subprocess.run([GUARDIX, "/M:1"], env=env_with(GUARDIX_PASSWORD_FILE=str(path)), capture_output=True,
                       input=b"secret\r", timeout=10)
    assert r.returncode == 0
    # The asterisks go to the console, which a door without a terminal has not.
    assert r.stdout == LOCAL_PROMPT + b"\n\nThank You!\n\n"
    assert r.stderr == b"guardix: warning: password file %s can be read by others (chmod o-r)\n" % bytes(path)


# ---- the idle limit ----------------------------------------------------------------

def test_the_idle_limit_ends_the_reply_as_a_failure(port):
    start = time.monotonic()
    p = headless(["secret"], env_with(DOS_COM1=port.path, GUARDIX_IDLE_LIMIT="1"))
    port.expect(PROMPT)
    port.send(b"se")
    port.expect(b"**")
    port.expect(FAILURE, timeout=WAIT)
    out, err = p.communicate(timeout=WAIT)
    assert (p.returncode, err) == (1, b"")
    assert out == LOCAL_PROMPT + b"\nPassword failure!\n\n"  # the asterisks went to the console
    assert time.monotonic() - start >= 1.0


@pytest.mark.parametrize("side", ["caller", "keyboard"])
def test_keys_from_either_side_hold_the_limit_off(port, side):
    p = headless(["secret"], env_with(DOS_COM1=port.path, GUARDIX_IDLE_LIMIT="2"))
    port.expect(PROMPT)
    for c in b"secret":
        time.sleep(0.7)  # 4.2 s in all, each key well inside the 2 s
        if side == "caller":
            port.send(bytes([c]))
        else:
            p.stdin.write(bytes([c]))
            p.stdin.flush()
        port.expect(b"*")
    port.send(b"\r")
    port.expect(b"\n\r" + THANKS)
    assert p.wait(WAIT) == 0


@pytest.mark.parametrize("value", ["0", "-1", "abc", "1.5", "10s", " 5", "1000000"])
def test_an_idle_limit_that_is_no_number_of_seconds_refuses(port, value):
    r = subprocess.run([GUARDIX, "secret"], env=env_with(DOS_COM1=port.path, GUARDIX_IDLE_LIMIT=value),
                       capture_output=True, input=b"secret\r", timeout=10)
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr == ("guardix: GUARDIX_IDLE_LIMIT=%s is not a number of seconds from 1 to 999999\n"
                        % value).encode()
    assert port.quiet() == b""


def test_an_empty_idle_limit_is_none(port):
    p = headless(["secret"], env_with(DOS_COM1=port.path, GUARDIX_IDLE_LIMIT=""))
    port.expect(PROMPT)
    # It waits for the keyboard and the caller with no time-out at all.
    sleeps_polling(p.pid, 2)
    port.send(b"secret\r")
    port.expect(b"******\n\r" + THANKS)
    assert p.wait(WAIT) == 0


# ---- output kept when a signal ends the door -----------------------------------------

@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGALRM])
def test_a_signal_still_writes_out_the_buffered_transcript(tmp_path, port, sig):
    transcript = tmp_path / "door.log"
    with open(transcript, "wb") as out:
        p = headless(["secret"], env_with(DOS_COM1=port.path), stdout=out)
        port.expect(PROMPT)
        port.send(b"se")
        port.expect(b"**")
        p.send_signal(sig)
        assert p.wait(WAIT) == -sig
    assert transcript.read_bytes() == LOCAL_PROMPT


# ---- the system log ------------------------------------------------------------------



def answer(p, port, reply):
    port.expect(PROMPT)
    port.send(reply)
    return p.wait(WAIT)


@pytest.mark.parametrize("reply,status,severity,outcome", [
    (b"secret\r", 0, INFO, "accepted"), (b"wrong\r", 1, NOTICE, "refused")])
def test_one_log_line_per_outcome_with_port_and_node(syslog, port, reply, status, severity, outcome):
    p = headless(["secret"], env_with(DOS_COM1=port.path, PCBNODE="3"), prefix=syslog.prefix)
    assert answer(p, port, reply) == status
    got = syslog.messages()
    assert [message(m, p.pid) for m in got] == [(severity, "%s on COM1 (%s), node 3" % (outcome, port.path))]
    assert not any(b"secret" in m or b"wrong" in m for m in got)


def test_the_idle_limit_logs_idle(syslog, port):
    p = headless(["secret"], env_with(DOS_COM1=port.path, GUARDIX_IDLE_LIMIT="1"), prefix=syslog.prefix)
    port.expect(PROMPT)
    port.send(b"secr")
    assert p.wait(WAIT) == 1
    assert [message(m, p.pid) for m in syslog.messages()] == [(NOTICE, "idle on COM1 (%s)" % port.path)]


def test_a_tcp_caller_is_logged_by_address(syslog):
    # As from inetd or socat: the door's line is the connection the host accepted.
    server = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(server.getsockname())
    line, _ = server.accept()
    try:
        env = env_with(DOS_COM2="fd:%d" % line.fileno())
        p = headless(["secret", "/C:2"], env, pass_fds=[line.fileno()], prefix=syslog.prefix)
        client.settimeout(WAIT)
        got = b""
        while not got.endswith(b"password: "):
            got += client.recv(100)
        client.sendall(b"bad\r")
        assert p.wait(WAIT) == 1
        want = "refused on COM2 (fd:%d), from 127.0.0.1 port %d" % (line.fileno(), client.getsockname()[1])
        assert [message(m, p.pid) for m in syslog.messages()] == [(NOTICE, want)]
    finally:
        for s in (client, line, server):
            s.close()


def test_a_unix_socket_caller_is_logged_by_its_path(syslog, tmp_path):
    path = str(tmp_path / "node1.sock")
    host = Host(socket.AF_UNIX, path)
    try:
        p = headless(["secret"], env_with(DOS_COM1=host.value), prefix=syslog.prefix)
        caller = host.accept()
        caller.expect(PROMPT)
        caller.send(b"secret\r")
        assert p.wait(WAIT) == 0
        want = "accepted on COM1 (%s), from %s" % (host.value, path)
        assert [message(m, p.pid) for m in syslog.messages()] == [(INFO, want)]
        caller.close()
    finally:
        host.close()


def test_local_mode_is_logged_as_the_console(syslog):
    p = headless(["secret", "/M:1"], env_with(), prefix=syslog.prefix)
    p.communicate(b"secret\r", timeout=WAIT)
    assert p.returncode == 0
    assert [message(m, p.pid) for m in syslog.messages()] == [(INFO, "accepted on the local console (/M:1)")]


@pytest.mark.parametrize("args", [[], ["--help"], ["--version"], ["secret", "DEBUG"]],
                         ids=["usage", "--help", "--version", "DEBUG"])
def test_usage_help_version_and_debug_log_nothing(syslog, port, args):
    p = headless(args, env_with(DOS_COM1=port.path), prefix=syslog.prefix)
    p.communicate(timeout=WAIT)
    assert syslog.messages() == []


def test_control_characters_from_the_host_never_forge_a_line(syslog):
    p = headless(["secret", "/M:1"], env_with(PCBNODE="3\nfake: accepted"), prefix=syslog.prefix)
    p.communicate(b"x\r", timeout=WAIT)
    assert [message(m, p.pid) for m in syslog.messages()] == [
        (NOTICE, "refused on the local console (/M:1), node 3\\x0afake: accepted")]
