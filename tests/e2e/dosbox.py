"""The real DOSBox-X beside our programs: its DOS test programs built with nasm, the emulator run headless."""
import contextlib
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest
from conftest import REPO

# The emulator, its configuration and its DOS programs, kept together beside
# the tree; BBS_PEERS names another directory that holds them.
PEERS = Path(os.environ.get("BBS_PEERS", REPO.parent / "shared" / "peers"))
EMULATOR = PEERS / "dosbox-x"
DOS_SOURCES = PEERS / "dos"
ABSENT = f"no DOSBox-X at {PEERS} (set BBS_PEERS)"
# For tests that need the emulator and nothing else.
needs_emulator = pytest.mark.skipif(not os.access(EMULATOR, os.X_OK), reason=ABSENT)
# The tree's own DOS programs (holdgo), built with the same includes.
TREE_DOS = Path(__file__).resolve().parent / "dos"

# Every DOS open: access 0 read, 1 write, 2 both; sharing 00 compatibility,
# 10 deny-all, 20 deny-write, 30 deny-read, 40 deny-none.
MODES = [0x00, 0x01, 0x02, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x30, 0x31, 0x32, 0x40, 0x41, 0x42]


def writes(mode):
    return mode & 3 != 0


def require():
    """Skips the test when the peers are absent; fails when they are there
    but cannot run."""
    if not EMULATOR.exists():
        pytest.skip(ABSENT)
    if shutil.which("nasm") is None:
        pytest.fail("nasm is missing: install the nasm package")


def build(directory, program, out, **defines):
    """Assembles DOS program `program` (hold, loop, tryall; the tree's holdgo) into directory/out."""
    source = TREE_DOS / f"{program}.asm"
    if not source.exists():
        source = DOS_SOURCES / f"{program}.asm"
    args = ["nasm", "-f", "bin", "-I", f"{DOS_SOURCES}/", "-I", f"{TREE_DOS}/"]
    args += [f"-D{k}={v}" for k, v in defines.items()]
    subprocess.run([*args, str(source), "-o", str(Path(directory) / out)], check=True)
    return out


def start(drive_c, *commands, stderr=subprocess.DEVNULL):
    """DOSBox-X with drive_c as C:, running the DOS commands in turn, then exiting."""
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    args = [str(EMULATOR), "-conf", str(PEERS / "dosbox-x.conf"), "-nogui", "-nomenu", "-fastlaunch",
            "-exit", "-c", f"mount c {drive_c}", "-c", "c:"]
    for c in commands:
        args += ["-c", c]
    return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)


def run(drive_c, *commands, timeout=60):
    p = start(drive_c, *commands)
    assert p.wait(timeout=timeout) == 0


def wait_for(path, proc, timeout=30):
    """Waits until the DOS program creates `path` (hold.asm's READY.TXT)."""
    deadline = time.monotonic() + timeout
    while not Path(path).exists():
        assert proc.poll() is None, "the emulator ended before the DOS program was ready"
        assert time.monotonic() < deadline, f"{path} never came"
        time.sleep(0.005)


@contextlib.contextmanager
def holding(roots, **defines):
    """holdgo.asm in its own emulator on each drive C: of roots (mode -> root),
    holding C:\\LOGS\\CALLER1 open in that mode; yields once every one holds
    it, and on leaving lets them go on and waits for them all to end (a hold
    for a time would end early on a busy machine)."""
    emulators = {}
    try:
        for m, root in roots.items():
            build(root, "holdgo", "HOLD.COM", MODE=f"0x{m:02x}", **defines)
            (Path(root) / "GO.TXT").write_bytes(b"")
            emulators[m] = start(root, "HOLD.COM")
        for m, root in roots.items():
            wait_for(root / "READY.TXT", emulators[m])
        yield
    finally:
        for root in roots.values():
            (Path(root) / "GO.TXT").write_bytes(b"go")
        for e in emulators.values():
            e.wait(timeout=30)
