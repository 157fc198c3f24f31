"""Calls through the socket units under a real systemd: the sandbox lets the door ask, match and refuse, and keeps the menu after it from writing.

No systemd runs as the first process here, so the test starts a systemd
user manager of its own, as root, in a private mount namespace and a
cgroup of its own, and gives it the two unit pairs as installed. Two
things differ from a system manager, and the test changes only those:
a user manager hands credentials to its own user alone, so the units run
as the manager's user (User= dropped), and the credential is a directory
the test fills itself (LoadCredential= becomes CREDENTIALS_DIRECTORY=, which
the calls under systemd-socket-activate check as a real credential).
Every other setting, the file system, the network, the capabilities and
the system call filter, is the units' own.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from test_recipes import EXAMPLES, FAILURE, GUARDIX, MENU, PASSWORD, THANKS, WAIT, call, free_port, wait_listening

SYSTEMD = Path("/usr/lib/systemd/systemd")
# Where the sandbox hides nothing (not /tmp, not /home) and programs may run.
SCRATCH = "/var/lib"
CGROUPS = [Path("/sys/fs/cgroup/systemd"), Path("/sys/fs/cgroup/unified")]
READ_ONLY = b"the menu cannot write"

pytestmark = pytest.mark.skipif(
    not GUARDIX.exists() or os.geteuid() != 0 or not SYSTEMD.exists() or not shutil.which("unshare")
    or not shutil.which("nsenter"), reason="needs the package installed, root, systemd, unshare and nsenter")


def hierarchies():
    """The cgroup hierarchies systemd tracks its units in: name=systemd and the unified one, or cgroup2 alone."""
    found = [c for c in CGROUPS if (c / "cgroup.procs").exists()]
    return found or [Path("/sys/fs/cgroup")]


class Manager:
    """A systemd user manager of the test's own, with the units in its configuration directory."""

    def __init__(self, root):
        self.root = root
        self.runtime = root / "runtime"
        self.config = root / "config" / "systemd" / "user"
        for d in (self.runtime, self.config):
            d.mkdir(parents=True)
        # The nodes systemd bind-mounts over what a unit may not see, as a booted system has them.
        fake = root / "run-systemd"
        hidden = fake / "inaccessible"
        (fake / "system").mkdir(parents=True)
        hidden.mkdir()
        (hidden / "dir").mkdir(mode=0)
        (hidden / "reg").touch(mode=0)
        os.mkfifo(hidden / "fifo", 0)
        os.mknod(hidden / "chr", 0o20000, os.makedev(0, 0))
        os.mknod(hidden / "blk", 0o60000, os.makedev(0, 0))
        import socket
        with socket.socket(socket.AF_UNIX) as s:
            s.bind(str(hidden / "sock"))
        os.chmod(hidden / "sock", 0)
        self.cgroups = [c / root.name for c in hierarchies()]
        for c in self.cgroups:
            c.mkdir()
        start = root / "start"
        start.write_text("#!/bin/sh\nset -e\n" + "".join("echo $$ >%s/cgroup.procs\n" % c for c in self.cgroups) +
                         "mkdir -p /run/systemd\nmount --bind %s /run/systemd\n" % fake +
                         "exec %s --user\n" % SYSTEMD)
        start.chmod(0o755)
        env = dict(os.environ, XDG_RUNTIME_DIR=str(self.runtime), XDG_CONFIG_HOME=str(root / "config"),
                   XDG_DATA_HOME=str(root / "data"))
        self.proc = subprocess.Popen(["unshare", "-m", "--propagation", "private", str(start)], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # A slow start on a busy machine is no missing manager: the skip
        # comes only well past any start's time.
        end = time.monotonic() + WAIT * 3
        while not (self.runtime / "systemd" / "private").exists():
            if self.proc.poll() is not None or time.monotonic() > end:
                self.close()
                pytest.skip("no systemd user manager starts here: %r" % self.proc.stderr.read())
            time.sleep(0.02)

    def systemctl(self, *args):
        run = subprocess.run(["nsenter", "-t", str(self.proc.pid), "-m", "env", "XDG_RUNTIME_DIR=%s" % self.runtime,
                              "systemctl", "--user", "--no-pager", *args], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=WAIT * 3)
        assert run.returncode == 0, run
        return run.stdout

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(WAIT * 3)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for c in self.cgroups:
            for d in sorted((p for p in c.rglob("*") if p.is_dir()), key=lambda p: -len(p.parts)) + [c]:
                try:
                    d.rmdir()
                except OSError:
                    pass


@pytest.fixture
def manager():
    root = Path(tempfile.mkdtemp(prefix="bbsdoors-units-", dir=SCRATCH))
    root.chmod(0o755)
    m = None
    try:
        m = Manager(root)
        yield m
    finally:
        if m:
            m.close()
        shutil.rmtree(root, ignore_errors=True)


def install(manager, unit, port):
    """The pair as installed, for a site below the manager's directory; the site's paths."""
    site = manager.root / "site"
    site.mkdir(exist_ok=True)
    paths = {"/etc/bbs/door.pw": site / "door.pw", "/var/log/bbs-door.log": site / "bbs-door.log",
             "/srv/bbs/bin/bbs-menu": site / "bbs-menu", "/usr/local/sbin/": str(site) + "/"}
    credentials = site / "credentials"
    credentials.mkdir(mode=0o500, exist_ok=True)
    (credentials / "door.pw").write_text(PASSWORD + "\n")
    (credentials / "door.pw").chmod(0o400)
    (site / "bbs-door.log").write_text("")
    # The step after the door greets the caller, then tries to write beside itself.
    (site / "bbs-menu").write_text("#!/bin/sh\nprintf '%s\\r\\n'\ntouch %s 2>/dev/null || printf '%s\\r\\n'\n" % (
        MENU.decode(), site / "menu-wrote", READ_ONLY.decode()))
    (site / "bbs-menu").chmod(0o755)

    def copy(name, target, *more):
        text = (EXAMPLES / name).read_text()
        for old, new in list(paths.items()) + list(more):
            text = text.replace(old, str(new))
        target.write_text(text)
        return text

    copy("bbs-inetd", site / "bbs-inetd")
    (site / "bbs-inetd").chmod(0o755)
    copy(unit + ".socket", manager.config / (unit + ".socket"), ("ListenStream=2323", "ListenStream=127.0.0.1:%d" % port))
    service = copy(unit + "@.service", manager.config / (unit + "@.service"),
                   ("User=bbs\n", ""), ("LoadCredential=door.pw:%s" % paths["/etc/bbs/door.pw"],
                                        "Environment=CREDENTIALS_DIRECTORY=%s" % credentials))
    assert "User=" not in service and "CREDENTIALS_DIRECTORY=" in service
    return site


@pytest.mark.parametrize("unit", ["bbs-door", "bbs-door-fd3"])
def test_a_call_through_the_sandboxed_unit(manager, unit):
    port = free_port()
    site = install(manager, unit, port)
    manager.systemctl("daemon-reload")
    manager.systemctl("start", unit + ".socket")
    wait_listening(port, manager.proc)
    # A match: the menu follows, and the sandbox keeps it from writing the site.
    try:
        shown = call(port, PASSWORD, THANKS)
    except Exception:
        pytest.fail("no dialogue: %s\n%s" % ((site / "bbs-door.log").read_text(errors="replace"), manager.systemctl(
            "status", "--all", unit + "@*")))
    assert shown.endswith(MENU + b"\r\n" + READ_ONLY + b"\r\n"), shown
    assert not (site / "menu-wrote").exists()
    assert not call(port, "sesame", FAILURE).endswith(MENU + b"\r\n")
    # The door's log, the one path the units let it write, took both calls.
    log = (site / "bbs-door.log").read_text(errors="replace")
    assert log.count("Please input password") == 2 and "Thank You!" in log and "Password failure!" in log
