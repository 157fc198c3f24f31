"""The logrotate snippet in a directory the BBS's group may write, as a shared log directory is: rotated as the logs' owner, never refused."""
import grp
import os
import pwd
import shutil
import subprocess
from pathlib import Path

import pytest

EXAMPLES = Path(os.environ.get("BBSDOORS_EXAMPLES", "/usr/share/doc/bbsdoors/examples"))
LOGROTATE = shutil.which("logrotate", path="/usr/sbin:/usr/bin")

pytestmark = [pytest.mark.skipif(not (EXAMPLES / "bbs.logrotate").exists(),
                                 reason="the bbsdoors package is not installed"),
              pytest.mark.skipif(not LOGROTATE, reason="logrotate is not installed")]


def owner():
    """The test's user and a group other than root's, as the BBS's user and group stand."""
    user = pwd.getpwuid(os.getuid()).pw_name
    gid = os.getgid() or next(g.gr_gid for g in grp.getgrall() if g.gr_gid != 0)
    return user, grp.getgrgid(gid).gr_name, gid


def snippet(tmp_path, keep_su=True):
    """The installed snippet for a site in tmp_path: the logs, their owner and group the test's."""
    user, group, _ = owner()
    text = (EXAMPLES / "bbs.logrotate").read_text()
    for old in ("su bbs bbs", "createolddir 0750 bbs bbs", "create 0640 bbs adm",
                "/srv/bbs/", "/var/log/bbs-door.log"):
        assert old in text, old
    text = text.replace("/srv/bbs/", str(tmp_path / "srv") + "/").replace(
        "/var/log/bbs-door.log", str(tmp_path / "log" / "bbs-door.log"))
    for old in ("su bbs bbs", "createolddir 0750 bbs bbs", "create 0640 bbs adm"):
        text = text.replace(old, old.rsplit(" ", 2)[0] + " %s %s" % (user, group))
    if not keep_su:
        text = "\n".join(line for line in text.split("\n") if not line.strip().startswith("su "))
    conf = tmp_path / "bbs.logrotate"
    conf.write_text(text)
    conf.chmod(0o644)
    return conf


def shared_site(tmp_path):
    """The caller logs in a directory the BBS's group writes (mode 2775), the door's log in a root-like one."""
    _, _, gid = owner()
    logs = tmp_path / "srv" / "BBS" / "LOGS"
    logs.mkdir(parents=True)
    for d in (tmp_path / "srv", tmp_path / "srv" / "BBS", logs):
        os.chown(d, -1, gid)
        d.chmod(0o2775)
    (logs / "CALLER1").write_bytes(b"an old entry\r\n")
    (tmp_path / "log").mkdir()
    door = tmp_path / "log" / "bbs-door.log"
    door.write_text("guardix: a line of the door's\n")
    for f in (logs / "CALLER1", door):
        os.chown(f, -1, gid)
        f.chmod(0o640)
    return logs, door


def rotate(conf, state):
    return subprocess.run([LOGROTATE, "-f", "-s", str(state), str(conf)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60)


def test_a_group_writable_log_directory_is_rotated_as_the_logs_owner(tmp_path):
    logs, door = shared_site(tmp_path)
    # Without su, logrotate refuses the directory: what the snippet's su is for.
    refused = rotate(snippet(tmp_path, keep_su=False), tmp_path / "state-without-su")
    assert refused.returncode != 0 and "insecure permissions" in refused.stderr, refused.stderr
    assert (logs / "CALLER1").read_bytes() == b"an old entry\r\n"

    run = rotate(snippet(tmp_path), tmp_path / "state")
    assert (run.returncode, run.stderr) == (0, "")
    # The caller log keeps its name, emptied in place; its copy is in old/, made by the logs' owner.
    assert (logs / "CALLER1").stat().st_size == 0
    old = logs / "old"
    assert (old / "CALLER1.1").read_bytes() == b"an old entry\r\n"
    _, _, gid = owner()
    assert (old.stat().st_uid, old.stat().st_gid, old.stat().st_mode & 0o7777) == (os.getuid(), gid, 0o750)
    # The door's log is moved aside and made again at once, for the units to append to.
    assert (door.parent / "bbs-door.log.1").read_text() == "guardix: a line of the door's\n"
    st = door.stat()
    assert (st.st_size, st.st_uid, st.st_gid, st.st_mode & 0o777) == (0, os.getuid(), gid, 0o640)
