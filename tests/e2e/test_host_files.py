"""The tree's host files run the way their hosts run them: ENiGMA½'s menu entry on a pseudo-terminal with a DOOR32.SYS
as ENiGMA½ writes it, and Synchronet's program entry and gate module under Node's vm with a stand-in of the host's
objects. No gate lets a caller in after a door that never ran, failed or was killed."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pexpect
import pytest

from doorlib import GUARDIX, PROMPT, ROOT, THANKS, WAIT

EXAMPLES = Path(ROOT) / "examples"
HERE = Path(__file__).resolve().parent
PASSWORD = "secret"
FAILURE_LOCAL = b"Password failure!"


class Site:
    """The sysop's paths in a directory of the test's own: the password file, the door's log, the
    installed wrappers (bin/); the examples copied there with those paths put in."""

    def __init__(self, root):
        self.root = root
        self.bin = root / "bin"
        self.bin.mkdir()
        self.password = root / "door.pw"
        self.password.write_text(PASSWORD + "\n")
        self.password.chmod(0o600)
        self.log = root / "bbs-door.log"

    def paths(self):
        return {"/usr/bin/guardix": GUARDIX, "/etc/bbs/door.pw": str(self.password),
                "/var/log/bbs-door.log": str(self.log), "/usr/local/bin/": str(self.bin) + "/"}

    def put(self, text):
        for old, new in self.paths().items():
            text = text.replace(old, new)
        return text

    def install(self, name):
        target = self.bin / name
        target.write_text(self.put((EXAMPLES / name).read_text()))
        target.chmod(0o755)
        return target

    def next_step(self):
        """The protected program: it says it ran, with its arguments."""
        step = self.root / "next-step"
        step.write_text('#!/bin/sh\necho "NEXT STEP $*"\n')
        step.chmod(0o755)
        return step


@pytest.fixture
def site(tmp_path):
    return Site(tmp_path)


@pytest.fixture
def quiet_log(tmp_path):
    """The command prefix that gives the door a private /dev/log, so that no run here reaches the
    machine's own log; none where no private mount namespace can be had."""
    from doorlib import PrivateLog
    if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        yield []
        return
    log = PrivateLog(tmp_path / "log.sock")
    yield log.prefix
    log.close()


def process_under(ancestor, comm):
    """The process named comm below ancestor (any depth), waited for."""
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        parents = {}
        names = {}
        for task in Path("/proc").glob("[0-9]*"):
            try:
                stat = (task / "stat").read_text()
            except OSError:
                continue
            names[int(task.name)] = stat[stat.index("(") + 1:stat.rindex(")")]
            parents[int(task.name)] = int(stat[stat.rindex(")") + 2:].split()[1])
        for pid, name in names.items():
            p = pid
            while name == comm and p in parents and p > 1:
                p = parents[p]
                if p == ancestor:
                    return pid
        time.sleep(0.02)
    pytest.fail("no %s under process %d" % (comm, ancestor))


# ---- ENiGMA½ ---------------------------------------------------------------------------

def hjson(text):
    """The part of Hjson that menu files use: objects and arrays without commas, unquoted keys, quoted
    strings and quoteless ones (to the end of the line), // and # comments."""
    tokens = []
    for line in text.splitlines():
        line = re.sub(r"^\s*(//|#).*", "", line)
        rest = line.strip()
        while rest:
            m = re.match(r'([{}\[\]])\s*|("(?:[^"\\]|\\.)*")\s*|([A-Za-z_$*][\w$]*)\s*:\s*|([^{}\[\]\s].*?)\s*$', rest)
            assert m, rest
            if m.group(1):
                tokens.append(m.group(1))
            elif m.group(2):
                tokens.append(("str", json.loads(m.group(2))))
            elif m.group(3):
                tokens.append(("key", m.group(3)))
                after = rest[m.end():]
                if after and after[0] not in '{["':
                    tokens.append(("str", after.strip()))  # a quoteless value runs to the line's end
                    break
            else:
                tokens.append(("str", m.group(4)))
            rest = rest[m.end():]
    pos = 0

    def value():
        nonlocal pos
        t = tokens[pos]
        pos += 1
        if t == "{":
            obj = {}
            while tokens[pos] != "}":
                kind, key = tokens[pos]
                assert kind == "key", tokens[pos]
                pos += 1
                obj[key] = value()
            pos += 1
            return obj
        if t == "[":
            arr = []
            while tokens[pos] != "]":
                arr.append(value())
            pos += 1
            return arr
        return t[1]

    result = value()
    assert pos == len(tokens)
    return result


def enigma_door32(path):
    """DOOR32.SYS as ENiGMA½ writes it for a stdio door: comm type telnet, yet handle -1 (no socket)."""
    path.write_bytes(b"\r\n".join([b"2", b"-1", b"115200", b"ENiGMA 1/2 v0.0.14-beta", b"1", b"A Caller",
                                   b"caller", b"30", b"546", b"1", b"1"]) + b"\r\n")
    return path


def enigma_entry(site, door_line=None):
    """The shipped menu entry, as the host runs it: cmd and args, the placeholders filled in."""
    menus = hjson((EXAMPLES / "enigma-door.hjson").read_text())["menus"]
    actions = [item["action"] for menu in menus.values() for item in menu.get("submit", [])]
    assert "@menu:passwordDoor" in actions, "no menu prompt reaches the entry"
    door = menus["passwordDoor"]
    assert door["module"] == "abracadabra"
    config = door["config"]
    assert config["io"] == "stdio"
    site.install(os.path.basename(config["cmd"]))
    drop = enigma_door32(site.root / "DOOR32.SYS")
    args = [a.replace("{dropFilePath}", str(drop)).replace("{node}", "1") for a in config["args"]]
    args = [str(site.next_step()) if a == "/srv/bbs/doors/next-step" else a for a in args]
    if door_line is not None:
        args[0] = door_line.replace("{dropFilePath}", str(drop))
    return site.put(config["cmd"]), args, drop


@pytest.mark.parametrize("ending", ["match", "failure", "door killed"])
def test_enigma_stdio_entry_runs_the_next_step_after_a_match_alone(site, quiet_log, ending):
    cmd, args, drop = enigma_entry(site)
    # io: stdio: the host runs the command on a pseudo-terminal of its own, the caller on the other side.
    argv = quiet_log + [cmd] + args
    child = pexpect.spawn(argv[0], argv[1:], dimensions=(24, 80), timeout=WAIT, env=dict(os.environ, TERM="ansi"))
    try:
        child.expect_exact(b"\n\nPlease input password: ".replace(b"\n", b"\r\n"))
        if ending == "door killed":
            child.send("se")
            child.expect_exact(b"**")
            os.kill(process_under(child.pid, "guardix"), signal.SIGTERM)
        else:
            child.send((PASSWORD if ending == "match" else "sesame") + "\r")
        child.expect(pexpect.EOF)
        child.close()
        ran = b"NEXT STEP %s" % str(drop).encode() in child.before
        assert (child.exitstatus, ran) == ((0, True) if ending == "match" else (1, False)), child.before
    finally:
        child.close(force=True)


def test_enigma_door32_as_the_line_refuses_even_the_password(site, quiet_log):
    """Why the entry's line is "-": ENiGMA½'s DOOR32.SYS names no socket, so the door takes the console,
    which the wrapper has given /dev/null on a socket line: it fails closed, for everyone."""
    cmd, args, _ = enigma_entry(site, door_line="door32:{dropFilePath}")
    argv = quiet_log + [cmd] + args
    child = pexpect.spawn(argv[0], argv[1:], dimensions=(24, 80), timeout=WAIT)
    try:
        child.send(PASSWORD + "\r")
        child.expect(pexpect.EOF)
        child.close()
        assert (child.exitstatus, b"NEXT STEP" in child.before) == (1, False)
        assert FAILURE_LOCAL in child.before
    finally:
        child.close(force=True)


# ---- Synchronet --------------------------------------------------------------------------

NODE = shutil.which("node") or shutil.which("nodejs")


def program_entry():
    text = (EXAMPLES / "sbbs-program-entry.txt").read_text()
    field = lambda name: re.search(r"^\s+%s\s+(\S.*?)\s*$" % re.escape(name), text, re.M).group(1)
    return {"code": field("Internal Code"), "dir": field("Start-up Directory"), "cmd": field("Command Line")}


ENDINGS = ["match", "failure", "door killed", "wrapper signalled", "wrapper killed", "no start-up directory",
           "left from an earlier call"]


@pytest.mark.skipif(NODE is None, reason="node.js is not installed")
@pytest.mark.parametrize("ending", ENDINGS)
def test_synchronet_gate_lets_a_caller_in_only_on_the_doors_own_word(site, quiet_log, ending):
    entry = program_entry()
    assert "%" not in entry["dir"], "Synchronet takes the start-up directory as written"
    site.install("sbbs-gate")
    node_dir = site.root / "node1"
    node_dir.mkdir()
    start_dir = site.root / "xtrn" / "guardix"
    if ending != "no start-up directory":
        start_dir.mkdir(parents=True)
    relay, door_end = socket.socketpair()
    relay.settimeout(WAIT)
    # Synchronet's DOOR32.SYS for a socket door: its relay's descriptor on line 2.
    drop = node_dir / "DOOR32.SYS"
    drop.write_bytes(b"2\r\n%d\r\n38400\r\nSynchronet 3.22a\r\n1\r\nA Caller\r\nA Caller\r\n10\r\n60\r\n1\r\n1\r\n"
                     % door_end.fileno())
    passfile = node_dir / "guardix.pass"
    if ending == "left from an earlier call":
        passfile.write_text("")
    setup = site.root / "setup.json"
    setup.write_text(json.dumps({
        "script": str(EXAMPLES / "sbbs-gate.js"), "argv": [entry["code"], "NEXTDOOR"], "node_num": 1,
        "node_dir": str(node_dir) + "/", "relay_fd": door_end.fileno(), "drop": str(drop),
        "entries": {entry["code"]: {"dir": site.put(entry["dir"]).replace("/srv/sbbs/", str(site.root) + "/"),
                                    "cmd": site.put(entry["cmd"])},
                    "NEXTDOOR": {"dir": str(site.root), "cmd": None}}}))
    host = subprocess.Popen(quiet_log + [NODE, str(HERE / "sbbs_standin.js"), str(setup)],
                            pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    door_end.close()
    try:
        if ending != "no start-up directory":
            got = b""
            while not got.endswith(PROMPT):
                got += relay.recv(100)
            if ending in ("match", "failure", "left from an earlier call"):
                relay.sendall((PASSWORD if ending == "match" else "sesame").encode() + b"\r")
            elif ending == "door killed":
                os.kill(process_under(host.pid, "guardix"), signal.SIGTERM)
            else:
                wrapper = process_under(host.pid, "sbbs-gate")
                os.kill(wrapper, signal.SIGHUP if ending == "wrapper signalled" else signal.SIGKILL)
        out, err = host.communicate(timeout=WAIT)
        assert host.returncode == 0, err
        result = json.loads(out)
    finally:
        relay.close()
        if host.poll() is None:
            host.kill()
            host.wait()
    if ending == "match":
        assert result["ran"] == [entry["code"], "NEXTDOOR"]
        assert result["logs"] == []
    else:
        assert result["ran"] == ([] if ending == "no start-up directory" else [entry["code"]])
        assert len(result["logs"]) == 1 and result["logs"][0][1].startswith("guardix refused A Caller on node 1: ")
    # The door's word is this call's alone: never left for the next one.
    assert not passfile.exists()
