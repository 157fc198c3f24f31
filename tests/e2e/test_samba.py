"""The note writer beside a private Samba server: the DOS attributes its clients set, and the archive bit a note sets."""
import os
import shutil
import socket
import subprocess
import time

import pytest
from conftest import base_env, clock_env, program

OLD = b"02-29-92 (09:00)  earlier entry" + b" " * 31 + b"\r\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def samba(tmp_path):
    """A private smbd serving tmp_path/share as //127.0.0.1/logs on a high
    port, with its own configuration, state and lock directories; it stores
    DOS attributes in user.DOSATTRIB as Samba's binary record."""
    for tool in ("smbd", "smbclient"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            pytest.fail(f"{tool} is missing: install the samba and smbclient packages")
    share = tmp_path / "share"
    dirs = {k: tmp_path / "samba" / k for k in ("private", "lock", "state", "cache", "pid", "ncalrpc", "log")}
    share.mkdir()
    for d in dirs.values():
        d.mkdir(parents=True)
    port = free_port()
    conf = tmp_path / "samba" / "smb.conf"
    conf.write_text(f"""[global]
server role = standalone server
interfaces = 127.0.0.1
bind interfaces only = yes
smb ports = {port}
disable netbios = yes
private dir = {dirs['private']}
lock directory = {dirs['lock']}
state directory = {dirs['state']}
cache directory = {dirs['cache']}
pid directory = {dirs['pid']}
ncalrpc dir = {dirs['ncalrpc']}
log file = {dirs['log']}/smbd.log
load printers = no
printcap name = /dev/null
disable spoolss = yes
map to guest = Bad User
guest account = root
store dos attributes = yes
map archive = no
map hidden = no
map system = no
map readonly = no
[logs]
path = {share}
read only = no
guest ok = yes
force user = root
""")
    smbd = subprocess.Popen([shutil.which("smbd") or "/usr/sbin/smbd", "--foreground", "--no-process-group",
                             f"--configfile={conf}"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)  # its ending signals its group
    deadline = time.monotonic() + 20
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            assert smbd.poll() is None, "smbd ended at its start"
            assert time.monotonic() < deadline, "smbd never listened"
            time.sleep(0.05)

    def client(command):
        r = subprocess.run(["smbclient", "//127.0.0.1/logs", "-p", str(port), "-N", "-s", str(conf), "-c", command],
                           capture_output=True, timeout=30)
        assert r.returncode == 0, r.stderr + r.stdout
        return r.stdout

    try:
        yield share, client
    finally:
        smbd.terminate()
        smbd.wait(timeout=30)


def note(share, node):
    rows = [b"LINE %d" % i for i in range(1, 30)] + [str(share / "CALLER").encode()]
    (share / "PCBOARD.DAT").write_bytes(b"".join(r + b"\r\n" for r in rows))
    e = base_env()
    e.update(clock_env(), PCBNODE=str(node))
    r = subprocess.run([str(program("logscrib")), "note"], cwd=share, env=e, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=30)
    return r.stdout, r.returncode


def attributes(client, name):
    out = client(f"allinfo {name}")
    return next(line.split(b":", 1)[1].strip() for line in out.splitlines() if line.startswith(b"attributes:"))


# Attributes a Samba client sets are Samba's binary record: a hidden log
# takes no note, a read-only one is refused, and a note sets the archive bit
# a backup selecting on it looks for, in the record itself.
@pytest.mark.parametrize("setmodes,result,after", [
    (["+h", "-h"], (b"", 0), b"A (20)"),
    (["+h"], (b"caller file does not exist!", 1), b"H (2)"),
    (["+r"], (b"\nError attempting to write " + b"CALLER1\a\n", 1), b"R (1)"),
], ids=["stored without the archive bit", "hidden", "read-only"])
def test_attributes_a_samba_client_set(samba, setmodes, result, after):
    share, client = samba
    (share / "CALLER1").write_bytes(OLD)
    client("; ".join(f"setmode CALLER1 {m}" for m in setmodes))
    assert b"A" not in attributes(client, "CALLER1")
    got = note(share, 1)
    want_out = result[0].replace(b"CALLER1", str(share / "CALLER1").encode()) if result[1] else b""
    assert (got, attributes(client, "CALLER1")) == ((want_out, result[1]), after)
    grew = (share / "CALLER1").read_bytes() != OLD
    assert grew == (result[1] == 0)
