"""The systemd units as installed: each service sandboxed (systemd-analyze security), and a call through each socket pair with the password handed in as the unit's credential."""
import re
import shutil
import subprocess

import pytest

from test_recipes import (EXAMPLES, FAILURE, GUARDIX, MENU, PASSWORD, THANKS, WAIT, call, listener, site,  # noqa: F401
                          units)

PAIRS = ["bbs-door", "bbs-door-fd3"]
SERVICES = sorted(p.name for p in EXAMPLES.glob("*.service")) if EXAMPLES.is_dir() else []
# The most exposure systemd-analyze may find in a shipped service (0 to 10; 9.6 is a plain root service).
EXPOSURE_MAX = 2.0

pytestmark = pytest.mark.skipif(not GUARDIX.exists() or not shutil.which("systemd-analyze"),
                                reason="the bbsdoors package or systemd-analyze is not installed")


def keys(path):
    """Every value of every key of a unit file, in order: {key: [values]}."""
    out = {}
    for line in path.read_text().splitlines():
        if "=" in line and not line.startswith(("#", "[")):
            key, value = line.split("=", 1)
            out.setdefault(key.strip(), []).append(value.strip())
    return out


def test_every_pair_is_shipped():
    assert SERVICES == sorted(pair + "@.service" for pair in PAIRS)


@pytest.mark.parametrize("name", SERVICES)
def test_service_is_sandboxed(name):
    run = subprocess.run(["systemd-analyze", "security", "--offline=true", "--no-pager", str(EXAMPLES / name)],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
    level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", run.stdout)
    assert level, run.stdout + run.stderr
    assert float(level.group(1)) <= EXPOSURE_MAX, run.stdout
    # The user is the BBS's own, and the one file written is the door's log that bbs-inetd appends to.
    unit, script = keys(EXAMPLES / name), (EXAMPLES / "bbs-inetd").read_text()
    assert unit["User"] == ["bbs"]
    assert unit["ReadWritePaths"] == ["-/var/log/bbs-door.log"]
    assert ">>/var/log/bbs-door.log" in script
    # The credential is the wrapper's password file, under the name the wrapper reads.
    assert unit["LoadCredential"] == ["door.pw:/etc/bbs/door.pw"]
    assert "password=/etc/bbs/door.pw" in script and "$CREDENTIALS_DIRECTORY/door.pw" in script


@pytest.mark.parametrize("unit", PAIRS)
def test_a_call_through_the_socket_unit_with_the_credential(site, listener, unit, tmp_path):  # noqa: F811
    """What systemd does for one connection: Accept=yes, StandardInput= and the command as the units say, the
    credential in $CREDENTIALS_DIRECTORY; the password file the inetd recipe reads is not there at all."""
    service = units(EXAMPLES / (unit + "@.service"))
    assert units(EXAMPLES / (unit + ".socket"))["Accept"] == "yes"
    credentials = tmp_path / "credentials"
    credentials.mkdir(mode=0o500)
    (credentials / "door.pw").write_text(PASSWORD + "\n")
    (credentials / "door.pw").chmod(0o400)
    site.password.unlink()
    script = site.install("bbs-inetd")
    command = service["ExecStart"].replace("/usr/local/sbin/bbs-inetd", str(script)).split()
    argv = ["systemd-socket-activate", "-l", "127.0.0.1:%d" % site.port, "-a",
            "-E", "CREDENTIALS_DIRECTORY=%s" % credentials]
    if service["StandardInput"] == "socket":
        argv.append("--inetd")
    listener(argv + command, site.port)
    assert call(site.port, PASSWORD, THANKS).endswith(THANKS + b"\n\r\n\r" + MENU + b"\r\n")
    assert not call(site.port, "sesame", FAILURE).endswith(MENU + b"\r\n")
    assert str(site.password) not in site.log_text()
