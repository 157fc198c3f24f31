"""The shipped fail2ban filter and jail on lines the door really wrote to a private /dev/log: every failed attempt
matches with the caller's address, a match never does, and a real fail2ban-server bans a guesser after maxretry."""
import os
import re
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

from doorlib import GUARDIX, ROOT, WAIT

FAIL2BAN = Path(ROOT) / "examples" / "fail2ban"
COMMON = Path("/etc/fail2ban/filter.d/common.conf")  # the package's own prefix definitions

pytestmark = pytest.mark.skipif(shutil.which("fail2ban-regex") is None or not COMMON.exists(),
                                reason="fail2ban is not installed")


def env_with(**values):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("DOS_COM", "GUARDIX_", "PCB", "SOCAT_"))}
    e.update(values)
    return e


class Calls:
    """Calls to the door from a chosen source address; each datagram it sent, as a log file line
    (rsyslog's traditional format: the header's time, the host name, the tag and the text)."""

    def __init__(self, syslog):
        self.syslog = syslog

    def call(self, source, reply=b"", ending="enter", env=None):
        family = socket.AF_INET6 if ":" in source else socket.AF_INET
        server = socket.socket(family)
        server.bind((source, 0))
        server.listen(1)
        caller = socket.create_connection((source, server.getsockname()[1]), source_address=(source, 0))
        line, _ = server.accept()
        server.close()
        try:
            e = env_with(DOS_COM1="telnet:fd:%d" % line.fileno(), **(env or {}))
            p = subprocess.Popen(self.syslog.prefix + [GUARDIX, "secret"], env=e, pass_fds=[line.fileno()],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
            line.close()
            caller.settimeout(WAIT)
            got = b""
            while ending != "not started" and not got.endswith(b"password: "):
                got += caller.recv(100)
            caller.sendall(reply + (b"\r" if ending == "enter" else b""))
            if ending == "hang up":
                caller.close()
            elif ending == "signal":
                while not got.endswith(b"*" * len(reply)):
                    got += caller.recv(100)
                p.send_signal(signal.SIGTERM)
            p.wait(WAIT)
        finally:
            caller.close()
        return [self.file_line(m) for m in self.syslog.messages()]

    @staticmethod
    def file_line(datagram):
        m = re.fullmatch(rb"<\d+>(\w{3} [ \d]\d \d\d:\d\d:\d\d) (.*)", datagram, re.S)
        assert m, datagram
        return "%s bbs %s\n" % (m.group(1).decode(), m.group(2).decode())


@pytest.fixture
def calls(syslog):
    return Calls(syslog)


def config_dir(tmp_path):
    """A fail2ban configuration directory of the test's own: the shipped filter and jail, common.conf."""
    conf = tmp_path / "fail2ban"
    for d in ("filter.d", "jail.d", "action.d"):
        (conf / d).mkdir(parents=True, exist_ok=True)
    shutil.copy(COMMON, conf / "filter.d")
    shutil.copy(FAIL2BAN / "filter.d" / "guardix.conf", conf / "filter.d")
    shutil.copy(FAIL2BAN / "jail.d" / "guardix-jail.conf", conf / "jail.d")
    return conf


def matched(tmp_path, log, filter_name):
    r = subprocess.run(["fail2ban-regex", "-c", str(config_dir(tmp_path)), "-o", "<ip>", str(log), filter_name],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


def test_the_filter_matches_each_failure_with_its_address_and_never_a_match(tmp_path, calls):
    lines = []
    lines += calls.call("127.0.0.2", b"wrong")
    lines += calls.call("127.0.0.3", b"secret")
    lines += calls.call("::1", b"guess")
    lines += calls.call("127.0.0.2", b"se", ending="hang up")  # unfinished: a refusal too
    lines += calls.call("127.0.0.3", b"secret")
    lines += calls.call("127.0.0.4", b"", ending="idle", env={"GUARDIX_IDLE_LIMIT": "1"})
    lines += calls.call("127.0.0.5", b"se", ending="signal")
    lines += calls.call("127.0.0.6", ending="not started", env={"GUARDIX_IDLE_LIMIT": "soon"})
    outcomes = [re.search(r"guardix\[\d+\]: (\w+)", l).group(1) for l in lines]
    assert outcomes == ["refused", "accepted", "refused", "refused", "accepted", "idle", "ended", "not"], lines
    log = tmp_path / "auth.log"
    log.write_text("".join(lines))
    assert matched(tmp_path, log, "guardix") == ["127.0.0.2", "::1", "127.0.0.2"]
    assert matched(tmp_path, log, "guardix[mode=aggressive]") == ["127.0.0.2", "::1", "127.0.0.2", "127.0.0.4"]


def jail_setting(name):
    m = re.search(r"^%s\s*=\s*(\d+)\s*$" % name, (FAIL2BAN / "jail.d" / "guardix-jail.conf").read_text(), re.M)
    return int(m.group(1))


class Server:
    """A foreground fail2ban-server of the test's own, its jail the shipped one polling log, its ban
    action writing the address to a file."""

    def __init__(self, tmp_path, log):
        self.conf = config_dir(tmp_path)
        self.banned = tmp_path / "banned"
        self.sock = str(tmp_path / "f2b.sock")
        (self.conf / "fail2ban.conf").write_text(
            "[Definition]\nloglevel = INFO\nlogtarget = %s\nsocket = %s\npidfile = %s\ndbfile = %s\n"
            % (tmp_path / "f2b.log", self.sock, tmp_path / "f2b.pid", tmp_path / "f2b.sqlite3"))
        (self.conf / "jail.conf").write_text("[DEFAULT]\n")
        (self.conf / "jail.local").write_text("[guardix]\nbackend = polling\nlogpath = %s\naction = record\n" % log)
        (self.conf / "action.d" / "record.conf").write_text(
            "[Definition]\nactionstart =\nactionstop =\nactioncheck =\n"
            "actionban = echo <ip> >> %s\nactionunban =\n" % self.banned)
        self.proc = subprocess.Popen(["fail2ban-client", "-c", str(self.conf), "-s", self.sock,
                                      "-p", str(tmp_path / "f2b.pid"), "-x", "-f", "start"],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        self.wait_for(lambda s: s is not None, "the server never answered")

    def status(self):
        r = subprocess.run(["fail2ban-client", "-c", str(self.conf), "-s", self.sock, "status", "guardix"],
                           capture_output=True, text=True, timeout=30)
        m = re.search(r"Total failed:\s*(\d+)", r.stdout)
        return int(m.group(1)) if r.returncode == 0 and m else None

    def wait_for(self, done, why, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            assert self.proc.poll() is None, self.proc.stdout.read()
            if done(self.status()):
                return
            time.sleep(0.1)
        pytest.fail(why)

    def banned_addresses(self):
        return self.banned.read_text().split() if self.banned.exists() else []

    def stop(self):
        subprocess.run(["fail2ban-client", "-c", str(self.conf), "-s", self.sock, "stop"], capture_output=True,
                       timeout=30)
        try:
            self.proc.wait(WAIT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def test_a_real_fail2ban_bans_a_guesser_after_maxretry_and_never_a_caller_who_knows_it(tmp_path, calls):
    maxretry = jail_setting("maxretry")
    log = tmp_path / "auth.log"
    log.write_text("")
    server = Server(tmp_path, log)
    try:
        def call(*a, **k):
            with log.open("a") as f:
                f.write("".join(calls.call(*a, **k)))

        # The sysop, right every time, more often than maxretry; the guesser one short of it.
        for _ in range(maxretry + 1):
            call("127.0.0.3", b"secret")
        for i in range(maxretry - 1):
            call("127.0.0.2", b"guess%d" % i)
        server.wait_for(lambda failed: failed == maxretry - 1, "the failures were never counted")
        assert server.banned_addresses() == []
        call("127.0.0.2", b"guess")
        end = time.monotonic() + 60
        while not server.banned_addresses() and time.monotonic() < end:
            time.sleep(0.1)
        assert server.banned_addresses() == ["127.0.0.2"]
        assert server.status() == maxretry
    finally:
        server.stop()
