"""The door's audit line on a private /dev/log: never waited for, written for every way a run ends, the caller's
address in every recipe's form, and no byte of a host's value passed on raw (standard error included)."""
import datetime
import os
import re
import signal
import socket
import subprocess
import time

import pytest

from doorlib import GUARDIX, NOTICE, PRIVATE_LOG, THANKS, WAIT, message


def env_with(**values):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("DOS_COM", "GUARDIX_", "PCB", "SOCAT_"))}
    e.update(values)
    return e


def start(args, env, log=None, pass_fds=(), stdin=subprocess.PIPE):
    prefix = log.prefix if log else []
    return subprocess.Popen(prefix + [GUARDIX] + list(args), env=env, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, pass_fds=pass_fds, start_new_session=True)


def read_until(sock, want):
    got = b""
    sock.settimeout(WAIT)
    while not got.endswith(want):
        chunk = sock.recv(100)
        assert chunk, got
        got += chunk
    return got


class Line:
    """A caller's TCP connection as a host that accepted it hands it over: .door is the door's end."""

    def __init__(self, family=socket.AF_INET, listen="127.0.0.1", connect="127.0.0.1"):
        server = socket.socket(family, socket.SOCK_STREAM)
        if family == socket.AF_INET6:
            server.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        server.bind((listen, 0))
        server.listen(1)
        self.caller = socket.create_connection((connect, server.getsockname()[1]))
        self.door, _ = server.accept()
        server.close()
        self.port = self.caller.getsockname()[1]

    def close(self):
        self.caller.close()
        self.door.close()


def refused_caller(port, listener):
    """A caller on 127.0.0.1:port, once the listener (a process that must stay
    up) accepts, who gives a wrong password and reads until the line closes."""
    end = time.monotonic() + WAIT
    while True:
        try:
            caller = socket.create_connection(("127.0.0.1", port))
            break
        except ConnectionRefusedError:
            gone = listener.poll() is not None
            assert time.monotonic() < end and not gone, listener.stderr.read() if gone else "no answer"
            time.sleep(0.02)
    read_until(caller, b"password: ")
    caller.sendall(b"nope\r")
    caller.settimeout(WAIT)
    while caller.recv(100):
        pass
    return caller


def waiting_for_a_key(shell):
    """Waits until the door that shell (the namespace's) became sleeps in poll(2) for a key."""
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        try:
            with open("/proc/%d/syscall" % shell) as f:
                call = f.read().split()[0]
            with open("/proc/%d/comm" % shell) as f:
                name = f.read().strip()
        except OSError:
            call, name = "", ""
        if name == "guardix" and call in ("7", "271"):  # poll, ppoll on x86-64
            return
        time.sleep(0.02)
    pytest.fail("the door never waited for a key")


# ---- a log that stalls never holds the door ------------------------------------------

def test_a_stalled_log_drops_the_line_and_the_door_exits_at_once(syslog):
    """A reader that stalls (its queue full): "Thank You!", the exit code right away, the drop told once on
    standard error; the line never arrives later."""
    assert syslog.stall() > 0
    line = Line()
    try:
        p = start(["secret"], env_with(DOS_COM1="fd:%d" % line.door.fileno()), syslog, [line.door.fileno()])
        read_until(line.caller, b"password: ")
        line.caller.sendall(b"secret\r")
        read_until(line.caller, THANKS)
        # A door that waited for the reader would never end here (bench/audit_bench measures how soon it does).
        rc = p.wait(WAIT)
        err = p.stderr.read()
        assert rc == 0
        assert err.count(b"\n") == 1 and err.startswith(b"guardix: the system log took no line ("), err
        assert err.endswith(b"): 1 dropped\n"), err
        assert not any(b"guardix[" in m for m in syslog.messages())
    finally:
        line.close()


# ---- every way a run ends leaves one line ------------------------------------------------

@pytest.mark.parametrize("setting", [{"GUARDIX_IDLE_LIMIT": "2m"}, {"GUARDIX_PASSWORD_FILE": "/nonexistent/door.pw"}],
                         ids=["bad idle limit", "missing password file"])
def test_a_refused_configuration_leaves_a_line_with_its_reason(syslog, port, setting):
    p = start(["/C:1"] if "GUARDIX_PASSWORD_FILE" in setting else ["secret"],
              env_with(DOS_COM1=port.path, PCBNODE="2", **setting), syslog)
    out, err = p.communicate(timeout=WAIT)
    assert (p.returncode, out) == (1, b"")
    reason = err.decode().removeprefix("guardix: ").rstrip("\n")
    assert [message(m, p.pid) for m in syslog.messages()] == [
        (NOTICE, "not started on COM1 (%s), node 2: %s" % (port.path, reason))]
    assert port.quiet() == b""


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_a_door_ended_by_a_signal_leaves_a_line_naming_it_and_the_caller(syslog, sig):
    line = Line()
    try:
        p = start(["secret"], env_with(DOS_COM1="fd:%d" % line.door.fileno()), syslog, [line.door.fileno()])
        read_until(line.caller, b"password: ")
        p.send_signal(sig)
        assert p.wait(WAIT) == -sig
        assert [message(m, p.pid) for m in syslog.messages()] == [
            (NOTICE, "ended by %s on COM1 (fd:%d), from 127.0.0.1 port %d" % (sig.name, line.door.fileno(), line.port))]
    finally:
        line.close()


def test_a_signal_before_the_port_is_used_is_logged_too(syslog):
    # Local mode with a pipe for a keyboard: no terminal is ever taken.
    p = start(["secret", "/M:1"], env_with(PCBNODE="4"), syslog)
    waiting_for_a_key(p.pid)
    p.send_signal(signal.SIGTERM)
    assert p.wait(WAIT) == -signal.SIGTERM
    assert [message(m, p.pid) for m in syslog.messages()] == [
        (NOTICE, "ended by SIGTERM on the local console (/M:1), node 4")]


# ---- the caller's address, as each recipe hands the caller over ---------------------------

def test_an_ipv4_caller_on_a_dual_stack_socket_is_shown_as_ipv4(syslog):
    line = Line(socket.AF_INET6, "::", "127.0.0.1")
    try:
        p = start(["secret"], env_with(DOS_COM1="telnet:fd:%d" % line.door.fileno()), syslog, [line.door.fileno()])
        read_until(line.caller, b"password: ")
        line.caller.sendall(b"wrong\r")
        assert p.wait(WAIT) == 1
        assert [message(m, p.pid) for m in syslog.messages()] == [
            (NOTICE, "refused on COM1 (telnet:fd:%d), from 127.0.0.1 port %d" % (line.door.fileno(), line.port))]
    finally:
        line.close()


@pytest.mark.parametrize("family,listen", [(socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::")],
                         ids=["TCP4-LISTEN", "TCP6-LISTEN dual-stack"])
def test_a_socat_caller_is_named_by_socats_address(syslog, tmp_path, family, listen):
    """socat's EXEC hands the door a socketpair: the address comes from SOCAT_PEERADDR and SOCAT_PEERPORT,
    and socat's own IPv6 form ([0000:...:ffff:7f00:0001]) of an IPv4 caller reads as IPv4."""
    probe = socket.socket(family)
    probe.bind((listen, 0))
    tcp_port = probe.getsockname()[1]
    probe.close()
    address = ("TCP4-LISTEN:%d,bind=127.0.0.1" if family == socket.AF_INET else "TCP6-LISTEN:%d,ipv6only=0") % tcp_port
    (tmp_path / "private.sh").write_text(PRIVATE_LOG)
    door = tmp_path / "door.sh"
    door.write_text("#!/bin/sh\nexec unshare -m sh %s %s %s secret >/dev/null 2>>%s\n" % (
        tmp_path / "private.sh", syslog.path, GUARDIX, tmp_path / "err"))
    door.chmod(0o755)
    socat = subprocess.Popen(["socat", address, "EXEC:%s" % door], env=env_with(DOS_COM1="fd:0"),
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
    try:
        caller = refused_caller(tcp_port, socat)
        got = [m for m in syslog.messages() if b"guardix[" in m]
        assert len(got) == 1 and got[0].endswith(
            b": refused on COM1 (fd:0), from 127.0.0.1 port %d" % caller.getsockname()[1]), got
        caller.close()
    finally:
        os.killpg(socat.pid, signal.SIGTERM)
        socat.wait(WAIT)


# ---- a host's bytes are never passed on raw ---------------------------------------------

def test_a_host_value_shows_its_bytes_as_escapes_on_standard_error_and_in_the_log(syslog, tmp_path):
    forged = "/dev/nope\nguardix: COM1 accepted \xe2\x80\xa8"
    env = env_with(DOS_COM1=forged.encode("latin-1").decode("utf-8", "surrogateescape") + "\udcff",
                   GUARDIX_IDLE_LIMIT="1\n2")
    p = start(["secret"], env, syslog)
    out, err = p.communicate(timeout=WAIT)
    shown = "GUARDIX_IDLE_LIMIT=1\\x0a2 is not a number of seconds from 1 to 999999"
    assert (p.returncode, err) == (1, b"guardix: %s\n" % shown.encode())
    assert [message(m, p.pid) for m in syslog.messages()] == [
        (NOTICE, "not started on COM1 (/dev/nope\\x0aguardix: COM1 accepted \\xe2\\x80\\xa8\\xff): " + shown)]
    # The port's own message in the DEBUG report.
    r = subprocess.run([GUARDIX, "secret", "DEBUG"], env=env_with(DOS_COM1="/dev/nope\r\nguardix: x"),
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=WAIT)
    assert r.stderr == (b"guardix: COM1 (DOS_COM1=/dev/nope\\x0d\\x0aguardix: x) could not be opened: "
                        b"No such file or directory\n")


def test_the_toolkits_where_line_shows_a_names_bytes_as_escapes(host_tree, run_logscrib):
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1", "PCBDAT": "X\nlogscrib: \x1b[2J.DAT"})
    # Standard output keeps the message as it is fixed; standard error shows the bytes.
    assert r.stdout == b"\a\n\nX\nlogscrib: \x1b[2J.DAT file is not available!\n\n"
    assert r.stderr == b"X\\x0alogscrib: \\x1b[2J.DAT: looked for %s/X\\x0alogscrib: \\x1b[2J.DAT: no such file\n" % (
        str(host_tree.root).encode())


# ---- the tree's recipes name the caller -------------------------------------------------

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples")


def unit_keys(name):
    keys = {}
    with open(os.path.join(EXAMPLES, name)) as f:
        for line in f:
            if "=" in line and not line.startswith(("#", "[")):
                k, v = line.split("=", 1)
                keys[k.strip()] = v.strip()
    return keys


def free_port():
    with socket.socket(socket.AF_INET6) as s:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        s.bind(("::", 0))
        return s.getsockname()[1]


def install(tmp_path, name, port):
    """The tree's recipe with the sysop's paths in the test's directory and the build's door."""
    with open(os.path.join(EXAMPLES, name)) as f:
        text = f.read()
    menu = tmp_path / "bbs-menu"
    menu.write_text("#!/bin/sh\necho MENU\n")
    menu.chmod(0o755)
    pw = tmp_path / "door.pw"
    pw.write_text("secret\n")
    pw.chmod(0o600)
    for old, new in {"/usr/bin/guardix": GUARDIX, "/etc/bbs/door.pw": str(pw),
                     "/var/log/bbs-door.log": str(tmp_path / "bbs-door.log"), "/srv/bbs/bin/bbs-menu": str(menu),
                     "/usr/local/sbin/": str(tmp_path) + "/", "TCP-LISTEN:2323,": "TCP-LISTEN:%d," % port}.items():
        text = text.replace(old, new)
    target = tmp_path / name
    target.write_text(text)
    target.chmod(0o755)
    return str(target)


def recipe_listener(tmp_path, recipe, port):
    """The command that listens on port as the recipe's host does, bbs-inetd behind it."""
    inetd = install(tmp_path, "bbs-inetd", port)
    if recipe == "bbs-socat":
        return [install(tmp_path, "bbs-socat", port)]
    socket_unit, service = {"bbs-door.socket": ("bbs-door.socket", "bbs-door@.service"),
                            "bbs-door-fd3.socket": ("bbs-door-fd3.socket", "bbs-door-fd3@.service")}[recipe]
    sock, svc = unit_keys(socket_unit), unit_keys(service)
    assert (sock["ListenStream"], sock["Accept"]) == ("2323", "yes")
    exec_start = svc["ExecStart"].replace("/usr/local/sbin/bbs-inetd", inetd).split()
    inetd_way = ["--inetd"] if svc["StandardInput"] == "socket" else []
    # A bare port, as ListenStream=2323 says: a dual-stack socket, where an IPv4 caller is ::ffff:a.b.c.d.
    return ["systemd-socket-activate", "--accept", *inetd_way, "-l", str(port), *exec_start]


@pytest.mark.parametrize("recipe", ["bbs-socat", "bbs-door.socket", "bbs-door-fd3.socket"])
def test_each_recipe_names_its_caller_in_the_log_line(syslog, tmp_path, recipe):
    port = free_port()
    listener = subprocess.Popen(syslog.prefix + recipe_listener(tmp_path, recipe, port), env=env_with(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
    try:
        caller = refused_caller(port, listener)
        got = [m for m in syslog.messages() if b"guardix[" in m]
        want = b"refused on COM1 (telnet:fd:%d), from 127.0.0.1 port %d" % (
            3 if recipe == "bbs-door-fd3.socket" else 0, caller.getsockname()[1])
        assert len(got) == 1 and got[0].endswith(b": " + want), got
        caller.close()
    finally:
        os.killpg(listener.pid, signal.SIGTERM)
        _, err = listener.communicate(timeout=WAIT)
    # socat reports nothing for a refused caller.
    assert b"waitpid" not in err, err


def test_a_log_on_a_stream_socket_gets_the_line_with_its_terminator(syslog, tmp_path):
    """As syslog(3) does where /dev/log is a stream socket: the line, then a NUL."""
    path = str(tmp_path / "stream.sock")
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(1)
    try:
        p = subprocess.Popen(syslog.prefix[:-1] + [path, GUARDIX, "secret", "/M:1"], env=env_with(),
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        p.stdin.write(b"secret\r")
        p.stdin.close()
        server.settimeout(WAIT)
        conn, _ = server.accept()
        conn.settimeout(WAIT)
        got = b""
        while not got.endswith(b"\0"):
            chunk = conn.recv(4096)
            assert chunk, got
            got += chunk
        conn.close()
        assert p.wait(WAIT) == 0
        assert message(got[:-1], p.pid) == (6, "accepted on the local console (/M:1)")
    finally:
        server.close()


ZONES = [
    ("UTC", "2028-02-29 23:59:58", "Feb 29 23:59:58"),
    ("Asia/Kathmandu", "2027-01-03 05:07:09", "Jan  3 05:07:09"),
    ("America/St_Johns", "2027-12-31 23:30:00", "Dec 31 23:30:00"),
]


def header(raw):
    m = re.match(rb"<(\d+)>(\w{3} [ \d]\d \d\d:\d\d:\d\d) guardix\[(\d+)\]: ", raw)
    assert m, raw
    return int(m.group(1)), m.group(2).decode(), int(m.group(3))


@pytest.mark.parametrize("tz,now,stamp", ZONES)
def test_the_header_carries_the_local_time_as_syslog_writes_it(syslog, tz, now, stamp):
    from conftest import clock_env
    env = env_with(**clock_env(now))
    env["TZ"] = tz
    p = start(["secret", "/M:1"], env, syslog)
    p.communicate(b"secret\r", timeout=WAIT)
    assert [header(m) for m in syslog.messages()] == [(86, stamp, p.pid)]


@pytest.mark.parametrize("tz", [z[0] for z in ZONES])
def test_a_signals_line_carries_the_local_time_too(syslog, tz):
    # The real clock: a clock faked by a preload is not faked inside the wait the signal interrupts.
    from zoneinfo import ZoneInfo
    p = start(["secret", "/M:1"], env_with(TZ=tz), syslog)
    waiting_for_a_key(p.pid)
    before = datetime.datetime.now(ZoneInfo(tz)).replace(microsecond=0, tzinfo=None)
    p.send_signal(signal.SIGTERM)
    p.wait(WAIT)
    after = datetime.datetime.now(ZoneInfo(tz)).replace(tzinfo=None)
    (pri, stamp, pid), = [header(m) for m in syslog.messages()]
    when = datetime.datetime.strptime("%d %s" % (before.year, stamp), "%Y %b %d %H:%M:%S")
    assert (pri, pid) == (85, p.pid) and before <= when <= after, (stamp, before, after)
