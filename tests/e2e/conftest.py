"""Fixtures for end-to-end runs: the built programs, a frozen clock, a host tree, share locks."""
import contextlib
import fcntl
import os
import struct
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
# The build to test; CI runs the suite once per build (plain, then sanitized).
BUILD_DIR = REPO / os.environ.get("BUILD_DIR", "build")


def libfaketime():
    """libfaketime's preload library where the libfaketime package puts it:
    faketime/ in this machine's multiarch library directory (no pkg-config
    file comes with it)."""
    try:
        arch = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        arch = "(dpkg-architecture failed: install dpkg-dev)"
    return Path("/usr/lib") / arch / "faketime" / "libfaketime.so.1"


LIBFAKETIME = libfaketime()
# The clock every run sees unless a test asks for another: frozen, not ticking,
# so a run that crosses a minute boundary cannot change a stamp.
FROZEN_AT = "1992-03-15 14:05:00"

# Where DOS share modes live as open-file-description locks: one byte each,
# far beyond any data.
SHARE_BASE = 1 << 62
SHARE_BYTES = {"access-read": 0, "access-write": 1, "deny-read": 2, "deny-write": 3}


def program(name):
    path = BUILD_DIR / "bin" / name
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path} is not built (BUILD_DIR={BUILD_DIR})")
    return path


def clock_env(when=FROZEN_AT):
    """Environment entries that freeze the wall clock at `when` (local time, TZ=UTC).

    The programs are linked dynamically against libc, so libfaketime's
    preload takes effect; preloading it directly spares a wrapper process.
    """
    if not LIBFAKETIME.exists():
        pytest.fail(f"{LIBFAKETIME} missing: install the libfaketime package")
    return {"LD_PRELOAD": str(LIBFAKETIME), "FAKETIME": when, "TZ": "UTC"}


def base_env():
    """A clean environment: no host variables or drive mappings leak in from the caller."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "TZ": "UTC"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    return env


@pytest.fixture(scope="session")
def logscrib_bin():
    return program("logscrib")


@pytest.fixture
def run_logscrib(logscrib_bin):
    """Runs the note writer once: run_logscrib(*args, cwd=, env={}, when=, preexec_fn=).

    `env` holds the host variables for this run (PCB, PCBNODE, PCBDAT,
    DOS_DRIVE_x); None as a value leaves the variable unset. No standard
    input; standard output and error are captured as bytes.
    """

    def run(*args, cwd, env=None, when=FROZEN_AT, preexec_fn=None, timeout=20):
        e = base_env()
        e.update(clock_env(when))
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        return subprocess.run(
            [str(logscrib_bin), *args],
            cwd=cwd,
            env=e,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            preexec_fn=preexec_fn,
            timeout=timeout,
        )

    return run


class HostTree:
    """A bulletin-board host's directory: its configuration file and caller logs."""

    def __init__(self, root):
        self.root = Path(root)

    def config(self, base, *, lines=30, name="PCBOARD.DAT"):
        """Writes a configuration file, CR LF line ends as the host keeps them,
        whose line 30 is `base`; with fewer than 30 lines `base` is the last.
        lines=0 writes an empty file."""
        rows = [f"LINE {i}" for i in range(1, max(lines, 30) + 1)]
        if lines > 0:
            rows[min(lines, 30) - 1] = base
            rows = rows[:lines]
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(b"".join(r.encode("latin-1") + b"\r\n" for r in rows))
        return path

    def log(self, name, data=b"", mode=None):
        """Creates a caller log (or any file) below the root, holding `data`."""
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        if mode is not None:
            path.chmod(mode)
        return path

    def snapshot(self):
        """Every entry below the root with its bytes (None for a directory,
        the target text for a link, the kind of anything else)."""
        out = {}
        for p in sorted(self.root.rglob("*")):
            name = str(p.relative_to(self.root))
            if p.is_symlink():
                out[name] = "-> " + os.readlink(p)
            elif p.is_dir():
                out[name] = None
            elif p.is_file():
                out[name] = p.read_bytes()
            else:
                out[name] = "special file"
        return out


@pytest.fixture
def host_tree(tmp_path):
    root = tmp_path / "host"
    root.mkdir()
    return HostTree(root)


@contextlib.contextmanager
def hold_share(path, *held):
    """Holds share-mode bytes on `path` ("access-write", "deny-write", ...) as
    another DOS program's open would: shared locks on a read-only descriptor,
    released on leaving."""
    fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        for name in held:
            # struct flock: l_type, l_whence, l_start, l_len, l_pid (0 for OFD locks)
            fl = struct.pack("hh4xqqi4x", fcntl.F_RDLCK, os.SEEK_SET, SHARE_BASE + SHARE_BYTES[name], 1, 0)
            fcntl.fcntl(fd, fcntl.F_OFD_SETLK, fl)
        yield
    finally:
        os.close(fd)


@pytest.fixture
def share_locks():
    """hold_share(path, *bytes) as a fixture: `with share_locks(log, "access-write", "deny-write"):`."""
    return hold_share


@pytest.fixture
def port():
    """A pseudo-terminal standing for the caller's line (doorlib.Port), closed after the test."""
    from doorlib import Port
    p = Port()
    yield p
    p.close()


@pytest.fixture
def syslog(tmp_path):
    """A private /dev/log for the door (doorlib.PrivateLog); skipped where no
    private mount namespace can be had."""
    from doorlib import PrivateLog
    probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no private mount namespace here (unshare -m needs root): %s" % probe.stderr.decode().strip())
    log = PrivateLog(tmp_path / "log.sock")
    yield log
    log.close()
