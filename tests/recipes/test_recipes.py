"""The recipes the package installs, run as written against the installed programs, callers on a real telnet client.

Each recipe is read from the installed examples; only the Linux paths a sysop
picks (the password file, the logs, the menu, the port, the user) are
replaced by ones in the test's own directory, and a replacement whose text
is missing from the recipe fails the test.
"""
import getpass
import io
import os
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pexpect
import pytest

EXAMPLES = Path(os.environ.get("BBSDOORS_EXAMPLES", "/usr/share/doc/bbsdoors/examples"))
GUARDIX = Path("/usr/bin/guardix")
LOGSCRIB = Path("/usr/bin/logscrib")
WAIT = 10  # seconds any expected output may take; never a fixed sleep
PASSWORD = "secret"

PROMPT = b"Please input password: "
THANKS = b"Thank You!"
FAILURE = b"Password failure!"
MENU = b"Welcome to the menu."
# What the telnet client itself prints around a session.
CONNECTED = b"Escape character is '^]'.\r\n"
CLOSED = b"Connection closed by foreign host."

pytestmark = pytest.mark.skipif(not GUARDIX.exists() or not EXAMPLES.is_dir(),
                                reason="the bbsdoors package is not installed")


def test_the_installed_programs_are_this_trees_version():
    """--version of each installed program names the version the package was built as."""
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "bbsdoors"], capture_output=True,
                             text=True, check=True).stdout
    for name in ("guardix", "logscrib", "doscmd"):
        run = subprocess.run(["/usr/bin/" + name, "--version"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=WAIT)
        assert (run.returncode, version in run.stdout) == (0, True), (name, run)


class Site:
    """A sysop's host in a directory of its own: the password file, the logs and the BBS menu."""

    def __init__(self, root):
        self.root = root
        self.password = root / "door.pw"
        self.password.write_text(PASSWORD + "\n")
        self.password.chmod(0o600)
        self.log = root / "bbs-door.log"
        self.menu = root / "bbs-menu"
        # The step after the door: it greets the caller on the line it was given.
        self.menu.write_text("#!/bin/sh\nprintf '%s\\r\\n'\n" % MENU.decode())
        self.menu.chmod(0o755)
        self.port = free_port()

    def paths(self):
        return {"/etc/bbs/door.pw": str(self.password), "/var/log/bbs-door.log": str(self.log),
                "/srv/bbs/bin/bbs-menu": str(self.menu), "/usr/local/sbin/": str(self.root) + "/"}

    def install(self, name, **more):
        """The recipe `name` copied into the site, the Linux paths replaced; its path."""
        text = (EXAMPLES / name).read_text()
        for old, new in {**self.paths(), **more}.items():
            if old in text:
                text = text.replace(old, new)
            elif old in more:
                pytest.fail("%s no longer holds %r" % (name, old))
        target = self.root / name
        target.write_text(text)
        target.chmod(0o755)
        return target

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""


@pytest.fixture
def site(tmp_path):
    return Site(tmp_path)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc):
    """Waits until something listens on the loopback port, without connecting to it."""
    want = ":%04X" % port
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        assert proc.poll() is None, "the listener ended: %r" % (proc.stderr.read() if proc.stderr else b"")
        with open("/proc/net/tcp") as f:
            if any(line.split()[1].endswith(want) and line.split()[3] == "0A" for line in f.readlines()[1:]):
                return
        time.sleep(0.02)
    pytest.fail("nothing listens on port %d" % port)


@pytest.fixture
def listener():
    """Starts a listening program (inetd, socat, systemd-socket-activate) and ends it after the test."""
    procs = []

    def start(argv, port, env=None):
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=env, start_new_session=True)
        procs.append(proc)
        wait_listening(port, proc)
        return proc

    yield start
    for proc in procs:
        stop(proc)


def stop(proc):
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGTERM)
        try:
            proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def telnet(port):
    """The real telnet client as the caller; everything it shows is kept in .seen."""
    client = pexpect.spawn("telnet", ["127.0.0.1", str(port)], dimensions=(24, 80), timeout=WAIT,
                           env=dict(os.environ, TERM="xterm"))
    client.seen = io.BytesIO()
    client.logfile_read = client.seen
    return client


def call(port, reply, outcome):
    """One caller's session: the prompt, the reply typed, the asterisks and the outcome; all that was shown."""
    client = telnet(port)
    try:
        client.expect_exact(PROMPT)
        client.send(reply + "\r")
        client.expect_exact(b"*" * len(reply))
        client.expect_exact(outcome)
        client.expect_exact(CLOSED)
        return session(client)
    finally:
        client.close(force=True)


def session(client):
    """What the caller saw between the client's own greeting and its closing line."""
    seen = client.seen.getvalue()
    return seen[seen.index(CONNECTED) + len(CONNECTED):seen.rindex(CLOSED)]


def silent_call(port):
    """A caller who gets nothing at all before the line closes."""
    client = telnet(port)
    try:
        client.expect_exact(CLOSED)
        return session(client).strip(b"\r\n")
    finally:
        client.close(force=True)


DIALOGUE = [("the password", PASSWORD, THANKS, True), ("a wrong one", "sesame", FAILURE, False)]


def check_calls(port, site):
    """The dialogue and nothing else reaches the caller; the menu follows a match only."""
    for _, reply, outcome, passed in DIALOGUE:
        shown = call(port, reply, outcome)
        want = b"\n\r\n\r" + PROMPT + b"*" * len(reply) + b"\n\r\n\r" + outcome + b"\n\r\n\r"
        assert shown == want + (MENU + b"\r\n" if passed else b""), (reply, shown)
    # No password file: a message for the sysop's log, nothing for the caller.
    site.password.unlink()
    assert silent_call(port) == b""
    assert str(site.password) in site.log_text()


# ---- inetd, socat, systemd's socket units ----------------------------------------


def test_inetd_line_and_bbs_inetd(site, listener):
    inetd = shutil.which("inetd", path="/usr/sbin:/usr/bin")
    if not inetd:
        pytest.skip("no inetd (openbsd-inetd) installed")
    site.install("bbs-inetd")
    conf = site.install("inetd.conf", **{"\n2323\t": "\n127.0.0.1:%d\t" % site.port,
                                         "\tbbs\t": "\t%s\t" % getpass.getuser()})
    # -i: in the foreground; no -E, so inetd's laundered environment is what the script gets.
    listener([inetd, "-i", str(conf)], site.port)
    check_calls(site.port, site)


@pytest.mark.parametrize("unit", ["bbs-door", "bbs-door-fd3"], ids=["inetd style, telnet:fd:0", "telnet:fd:3"])
def test_systemd_socket_units(site, listener, unit):
    """The unit pair as systemd-socket-activate runs it: the socket's listen address and Accept=yes, the
    service's StandardInput (socket: the connection on standard input and output) and its command."""
    socket_unit = units(EXAMPLES / (unit + ".socket"))
    service = units(EXAMPLES / (unit + "@.service"))
    assert socket_unit["Accept"] == "yes"
    assert socket_unit["ListenStream"] == "2323"
    assert service["StandardOutput"] != "socket" and service["StandardError"] != "socket"
    script = site.install("bbs-inetd")
    verify(site, unit)
    command = service["ExecStart"].replace("/usr/local/sbin/bbs-inetd", str(script)).split()
    argv = ["systemd-socket-activate", "-l", "127.0.0.1:%d" % site.port, "-a"]
    if service.get("StandardInput") == "socket":
        argv.append("--inetd")
    else:
        assert service.get("StandardInput", "null") == "null"
    listener(argv + command, site.port)
    check_calls(site.port, site)


def verify(site, unit):
    """systemd's own reading of the pair finds nothing to say (an unknown key, a bad value, no command)."""
    if not shutil.which("systemd-analyze"):
        return
    paths = [site.install(unit + ".socket"), site.install(unit + "@.service")]
    for p in paths:
        p.chmod(0o644)
    run = subprocess.run(["systemd-analyze", "verify", *map(str, paths)], capture_output=True, text=True,
                         timeout=WAIT)
    assert (run.returncode, run.stdout + run.stderr) == (0, ""), unit


def units(path):
    """The keys of a unit file, the last one of each name winning."""
    keys = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith(("#", "[")):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def test_socat_recipe_binds_again_right_after_a_restart(site, listener):
    site.install("bbs-inetd")
    script = site.install("bbs-socat", **{"TCP-LISTEN:2323,": "TCP-LISTEN:%d,bind=127.0.0.1," % site.port})
    first = listener([str(script)], site.port)
    assert call(site.port, PASSWORD, THANKS).endswith(MENU + b"\r\n")
    # The door's side closed first: its end of the call waits in TIME_WAIT.
    stop(first)
    listener([str(script)], site.port)
    check_calls(site.port, site)


# ---- the wrappers a host runs ----------------------------------------------------

# What a host sends a telnet client before it starts the door.
HOST_NEGOTIATION = b"\xff\xfd\x1f\xff\xfb\x01\xff\xfb\x03"  # DO NAWS, WILL ECHO, WILL SGA


class TelnetHost:
    """A host that takes a telnet caller and hands the door the caller's socket as a descriptor."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.server.settimeout(WAIT)
        self.client = telnet(self.server.getsockname()[1])
        self.conn, _ = self.server.accept()
        self.conn.sendall(HOST_NEGOTIATION)
        self.conn.set_inheritable(True)

    def run(self, argv, env=None):
        proc = subprocess.Popen(argv, pass_fds=[self.conn.fileno()], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.conn.close()
        return proc

    def close(self):
        self.client.close(force=True)
        self.server.close()


@pytest.fixture
def host():
    hosts = []
    yield lambda: hosts.append(TelnetHost()) or hosts[-1]
    for h in hosts:
        h.close()


def door_of(proc):
    """The door's process under a wrapper that does not exec it."""
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        for task in Path("/proc").glob("[0-9]*"):
            try:
                stat = (task / "stat").read_text()
            except OSError:
                continue
            if stat.split(") ")[1].split()[1] == str(proc.pid) and "(guardix)" in stat:
                return int(task.name)
        time.sleep(0.02)
    pytest.fail("no door under process %d" % proc.pid)


@pytest.mark.parametrize("reply,outcome,rc", [(PASSWORD, THANKS, 0), ("sesame", FAILURE, 1), ("se", None, -signal.SIGTERM)],
                         ids=["match", "failure", "door killed"])
def test_bbs_gate_hands_the_host_the_doors_own_status(site, host, reply, outcome, rc):
    """exec: the process the host started is the door, so the host's signal reaches it and the host
    sees its status as it is, a signal as a signal (never 0)."""
    h = host()
    proc = h.run([str(site.install("bbs-gate")), str(h.conn.fileno())])
    h.client.expect_exact(PROMPT)
    assert "(guardix)" in Path("/proc/%d/stat" % proc.pid).read_text()
    h.client.send(reply + ("\r" if outcome else ""))
    h.client.expect_exact(b"*" * len(reply))
    if outcome:
        h.client.expect_exact(outcome)
    else:
        proc.terminate()
    assert proc.wait(WAIT) == rc


def test_bbs_gate_door_ends_itself_when_the_caller_hangs_up(site, host):
    h = host()
    proc = h.run([str(site.install("bbs-gate")), str(h.conn.fileno())])
    h.client.expect_exact(PROMPT)
    h.client.close(force=True)
    assert proc.wait(WAIT) == 1


@pytest.mark.parametrize("name,kind", [("bbs-gate-connect", "tcp"), ("bbs-gate-unix", "unix")])
def test_connect_back_wrappers(site, tmp_path, name, kind):
    """The host listens, the door connects back; the host's stream carries no telnet."""
    for reply, outcome, rc in ((PASSWORD, THANKS, 0), ("sesame", FAILURE, 1)):
        if kind == "tcp":
            server = socket.create_server(("127.0.0.1", 0))
            arg = str(server.getsockname()[1])
        else:
            arg = str(tmp_path / "door.sock")
            server = socket.socket(socket.AF_UNIX)
            server.bind(arg)
            server.listen()
        server.settimeout(WAIT)
        proc = subprocess.Popen([str(site.install(name)), arg], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            conn, _ = server.accept()
            conn.settimeout(WAIT)
            got = b""
            while not got.endswith(PROMPT):
                got += conn.recv(100)
            conn.sendall(reply.encode() + b"\r")
            while outcome not in got:
                got += conn.recv(100)
            assert proc.wait(WAIT) == rc
            conn.close()
        finally:
            server.close()
            if kind == "unix":
                os.unlink(arg)
            if proc.poll() is None:
                proc.kill()
                proc.wait()


@pytest.mark.parametrize("ending", ["match", "failure", "door killed", "wrapper signalled"])
def test_sbbs_gate_gives_the_gate_module_0_for_a_match_alone(site, tmp_path, ending):
    """Synchronet's DOOR32.SYS names its own relay socket, already free of telnet; the module reads the
    raw exit code, where a signal reads as 0, so the wrapper turns a killed door into 1."""
    relay, door_end = socket.socketpair()
    relay.settimeout(WAIT)
    drop = tmp_path / "DOOR32.SYS"
    drop.write_bytes(b"2\r\n%d\r\n38400\r\nSynchronet\r\n1\r\nA Caller\r\n" % door_end.fileno())
    proc = subprocess.Popen([str(site.install("sbbs-gate")), "door32:%s" % drop], pass_fds=[door_end.fileno()],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    door_end.close()
    try:
        door = door_of(proc)
        got = b""
        while not got.endswith(PROMPT):
            got += relay.recv(100)
        if ending == "door killed":
            os.kill(door, signal.SIGTERM)
            assert proc.wait(WAIT) == 1
        elif ending == "wrapper signalled":
            proc.send_signal(signal.SIGHUP)
            assert proc.wait(WAIT) == 1
            # The door went with it: the line closes, the node is free.
            while relay.recv(4096):
                pass
        else:
            reply, outcome, rc = (PASSWORD, THANKS, 0) if ending == "match" else ("sesame", FAILURE, 1)
            relay.sendall(reply.encode() + b"\r")
            while outcome not in got:
                got += relay.recv(100)
            assert proc.wait(WAIT) == rc
    finally:
        relay.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


@pytest.mark.parametrize("ending", ["match", "failure", "door killed"])
def test_bbs_gate_then_on_a_stdio_door(site, ending):
    """A stdio door's caller is the wrapper's own terminal; the next step runs after a match alone."""
    gate = site.install("bbs-gate-then")
    child = pexpect.spawn(str(gate), ["-", str(site.menu)], dimensions=(24, 80), timeout=WAIT,
                          env=dict(os.environ, TERM="xterm"))
    try:
        child.expect_exact(PROMPT)
        if ending == "door killed":
            child.send("se")
            child.expect_exact(b"**")
            os.kill(door_of(child), signal.SIGTERM)
        else:
            reply = PASSWORD if ending == "match" else "sesame"
            child.send(reply + "\r")
            child.expect_exact(THANKS if ending == "match" else FAILURE)
        child.expect(pexpect.EOF)
        child.close()
        assert (child.exitstatus, MENU in child.before) == ((0, True) if ending == "match" else (1, False))
    finally:
        child.close(force=True)


def test_bbs_gate_then_on_a_telnet_socket(site, host):
    h = host()
    proc = h.run([str(site.install("bbs-gate-then")), "telnet:fd:%d" % h.conn.fileno(), str(site.menu)])
    h.client.expect_exact(PROMPT)
    h.client.send(PASSWORD + "\r")
    h.client.expect_exact(THANKS)
    # The door's local screen, then the next step, on the host's standard output.
    out, _ = proc.communicate(timeout=WAIT)
    assert (proc.returncode, out.endswith(THANKS + b"\n\n" + MENU + b"\r\n")) == (0, True)


# ---- logrotate -------------------------------------------------------------------


def test_logrotate_snippet_keeps_the_caller_logs_where_the_note_writer_finds_them(tmp_path):
    logrotate = shutil.which("logrotate", path="/usr/sbin:/usr/bin")
    if not logrotate:
        pytest.skip("logrotate is not installed")
    srv = tmp_path / "srv"
    logs = srv / "BBS" / "LOGS"
    logs.mkdir(parents=True)
    (srv / "BBS" / "PCBOARD.DAT").write_bytes(b"x\r\n" * 29 + b"C:\\BBS\\LOGS\\CALLER\r\n")
    for node in (1, 2):
        (logs / ("CALLER%d" % node)).write_bytes(b"an old entry\r\n")
    conf = tmp_path / "bbs.logrotate"
    text = (EXAMPLES / "bbs.logrotate").read_text()
    assert "/srv/bbs/" in text and "/var/log/bbs-door.log" in text
    owner = "%s %s" % (getpass.getuser(), subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip())
    for old in ("su bbs bbs", "createolddir 0750 bbs bbs", "create 0640 bbs adm"):
        assert old in text
        text = text.replace(old, old.rsplit(" ", 2)[0] + " " + owner)
    conf.write_text(text.replace("/srv/bbs/", str(srv) + "/")
                    .replace("/var/log/bbs-door.log", str(tmp_path / "bbs-door.log")))
    conf.chmod(0o644)
    state = tmp_path / "state"
    for round in (1, 2):
        run = subprocess.run([logrotate, "-f", "-s", str(state), str(conf)], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        # The live logs keep their names; the copies sit in old/ and are never rotated again.
        assert sorted(p.name for p in logs.iterdir()) == ["CALLER1", "CALLER2", "old"]
        assert (logs / "CALLER1").stat().st_size == 0
        note = subprocess.run([str(LOGSCRIB), "After", "rotation", str(round)], stdin=subprocess.DEVNULL,
                              capture_output=True, env={"DOS_DRIVE_C": str(srv), "PCBDAT": "C:\\BBS\\PCBOARD.DAT",
                                                        "PCBNODE": "1", "PATH": "/usr/bin:/bin"})
        assert (note.returncode, note.stdout) == (0, b"")
        assert (logs / "CALLER1").stat().st_size == 64
    old = sorted(p.name for p in (logs / "old").iterdir())
    assert old == ["CALLER1.1", "CALLER1.2.gz", "CALLER2.1"]
