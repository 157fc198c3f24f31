"""guardix's password as a careless or hostile sysop leaves it: a hash from mkpasswd, a file no reply can match or others can change, the waiting door's memory closed to its own user."""
import json
import os
import shutil
import subprocess
import tempfile

import pytest

from doorlib import FAILURE, GUARDIX, PROMPT, THANKS, WAIT

NOBODY = 65534


def env_with(**values):
    e = {k: v for k, v in os.environ.items() if not k.startswith(("DOS_COM", "GUARDIX_", "PCB"))}
    e.update(values)
    return e


def password_file(directory, data, mode=0o600, name="door.pw"):
    path = directory / name
    path.write_bytes(data)
    path.chmod(mode)
    return path


def answered(port, env, args, typed):
    """The door run without a terminal, the caller typing on port: all the
    caller got after the prompt, the exit code and standard error."""
    p = subprocess.Popen([GUARDIX] + args, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    port.expect(PROMPT)
    port.send(typed)
    _, err = p.communicate(timeout=WAIT)
    return port.quiet(), p.returncode, err


def refusal(port, env):
    """A door that refuses to start: exit 1, nothing on standard output or to
    the caller; its one line on standard error."""
    r = subprocess.run([GUARDIX, "/C:1"], env=env, capture_output=True, input=b"secret\r", timeout=WAIT)
    assert (r.returncode, r.stdout) == (1, b"")
    assert port.quiet() == b""
    return r.stderr.decode()


# ---- a hash -------------------------------------------------------------------------

METHODS = {"yescrypt": "$y$", "sha512crypt": "$6$", "sha256crypt": "$5$", "bcrypt": "$2b$"}


@pytest.fixture(scope="module")
def hashes():
    """A hash of "secret" by each method, as the sysop makes it."""
    if shutil.which("mkpasswd") is None:
        pytest.skip("mkpasswd (Debian package whois) is not installed")
    made = {m: subprocess.run(["mkpasswd", "-m", m, "secret"], capture_output=True, text=True, check=True).stdout
            for m in METHODS}
    for m, h in made.items():
        assert h.startswith(METHODS[m]) and h.endswith("\n"), h
    return made


@pytest.mark.parametrize("method", list(METHODS))
@pytest.mark.parametrize("typed,code", [(b"secret\r", 0), (b"Secret\r", 1), (b"secre\r", 1), (b"\r", 1)],
                         ids=["right", "case differs", "shorter", "empty"])
def test_a_hash_from_mkpasswd_lets_in_its_password_only(tmp_path, port, hashes, method, typed, code):
    path = password_file(tmp_path, hashes[method].encode())
    got, rc, err = answered(port, env_with(DOS_COM1=port.path, GUARDIX_PASSWORD_FILE=str(path)), [], typed)
    assert (got, rc, err) == (b"*" * (len(typed) - 1) + b"\n\r" + (THANKS if code == 0 else FAILURE), code, b"")


# ---- a file no reply can match, or that is no text the door reads ---------------------

NO_HASH = ("its first line begins with $ but is no whole yescrypt ($y$), SHA-512 ($6$), SHA-256 ($5$) or bcrypt "
           "($2b$) hash")
NEVER = "its password can never be matched: "
UNREADABLE_CASES = [
    # name, the file's bytes (or a function of the hashes), what standard error says after the file's name
    ("NUL inside: never the shorter sec", b"sec\0ret\n", "its first line holds a NUL byte (is it UTF-16 text?)"),
    ("UTF-16 with its mark", "secret\n".encode("utf-16"), "it is UTF-16 text (save it as ASCII or UTF-8)"),
    ("UTF-16 without a mark", "secret\n".encode("utf-16-le"), "its first line holds a NUL byte (is it UTF-16 text?)"),
    ("UTF-8 byte-order mark", b"\xef\xbb\xbfsecret\n",
     "its first line begins with a UTF-8 byte-order mark (save it without one)"),
    ("comment line first", b"# the door's password\nsecret\n",
     "its first line is a comment (it begins with #); the password must be the first line"),
    ("12 characters", b"secretsecret\n", NEVER + "it is 12 characters long, and a reply keeps 11 at most"),
    ("trailing blank", b"secret \n", NEVER + "it holds a blank, and a reply drops its blanks"),
    ("plain text beginning with $", b"$ecret\n", NO_HASH),
    ("MD5 hash", b"$1$abcdefgh$FVMR0VtUmnGHsj9PMmR1q/\n", NO_HASH),
    ("hash cut short", lambda h: h["yescrypt"][:-2].encode() + b"\n", NO_HASH),
    ("hash with a blank after it", lambda h: h["bcrypt"][:-1].encode() + b" \n", NO_HASH),
]


@pytest.mark.parametrize("data,said", [c[1:] for c in UNREADABLE_CASES], ids=[c[0] for c in UNREADABLE_CASES])
def test_a_password_file_no_reply_can_match_refuses_to_start(tmp_path, port, hashes, data, said):
    path = password_file(tmp_path, data(hashes) if callable(data) else data)
    err = refusal(port, env_with(DOS_COM1=port.path, GUARDIX_PASSWORD_FILE=str(path)))
    assert err == "guardix: password file %s: %s\n" % (path, said)


@pytest.mark.parametrize("password,after_prompt,why", [
    ("secret ", b"****** \n\r" + FAILURE, "it holds a blank, and a reply drops its blanks"),
    ("secretsecret", b"*" * 11 + FAILURE, "it is 12 characters long, and a reply keeps 11 at most"),
], ids=["trailing blank", "12 characters"])
def test_a_command_line_password_no_reply_can_match_keeps_its_dialogue_and_warns_once(port, password,
                                                                                       after_prompt, why):
    # The dialogue is the one every password has: blanks echoed and dropped,
    # the reply cut at 11 characters; the warning never reaches the caller.
    got, rc, err = answered(port, env_with(DOS_COM1=port.path), [password], password.encode() + b"\r")
    assert (got, rc) == (after_prompt, 1)
    assert err == ("guardix: warning: the password on the command line can never be matched: %s\n" % why).encode()


# ---- a file others can change ------------------------------------------------------

CHANGE_CASES = [
    # name, file mode, its directory's mode, the mode of the directory above, owners (file, directory), refusal
    ("private", 0o600, 0o700, 0o755, None, None, None),
    ("group and others read", 0o644, 0o755, 0o755, None, None, None),
    ("in a sticky directory", 0o600, 0o1777, 0o755, None, None, None),
    ("anyone writes it", 0o666, 0o700, 0o755, None, None,
     "{f}: can be changed by its group and others (mode 0666; chmod go-w)"),
    ("its group writes it", 0o660, 0o700, 0o755, None, None, "{f}: can be changed by its group (mode 0660; chmod g-w)"),
    ("anyone writes its directory", 0o600, 0o777, 0o755, None, None,
     "{f}: directory {d} can be changed by its group and others (mode 0777; chmod go-w)"),
    ("its group writes the directory above", 0o600, 0o700, 0o775, None, None,
     "{f}: directory {u} can be changed by its group (mode 0775; chmod g-w)"),
    ("another user's file", 0o600, 0o700, 0o755, 1000, None,
     "{f}: is owned by uid 1000, neither root nor the running user (uid {me})"),
    ("another user's directory", 0o600, 0o700, 0o755, None, 1000,
     "{f}: directory {d} is owned by uid 1000, neither root nor the running user (uid {me})"),
]


@pytest.mark.parametrize("mode,dir_mode,up_mode,owner,dir_owner,said", [c[1:] for c in CHANGE_CASES],
                         ids=[c[0] for c in CHANGE_CASES])
def test_a_password_file_others_can_change_refuses_to_start(tmp_path, port, mode, dir_mode, up_mode, owner,
                                                            dir_owner, said):
    if (owner or dir_owner) and os.geteuid() != 0:
        pytest.skip("only root gives a file away")
    up = tmp_path / "bbs"
    d = up / "door"
    d.mkdir(parents=True)
    path = password_file(d, b"secret\n", mode)
    if owner:
        os.chown(path, owner, -1)
    if dir_owner:
        os.chown(d, dir_owner, -1)
    d.chmod(dir_mode)
    up.chmod(up_mode)
    env = env_with(DOS_COM1=port.path, GUARDIX_PASSWORD_FILE=str(path))
    if said is None:
        got, rc, err = answered(port, env, [], b"secret\r")
        assert (got, rc) == (b"******\n\r" + THANKS, 0)
        return
    err = refusal(port, env)
    assert err == "guardix: password file " + said.format(f=path, d=d, u=up, me=os.geteuid()) + "\n"


# ---- the waiting door's memory ------------------------------------------------------

# Run as the door's own (unprivileged) user: starts the door on a terminal,
# waits until it asks, and tries what that user could try on its memory; a
# cat started the same way is the control (what the user may read of any
# process of its own). Both are children of the probe, so a Yama ptrace
# scope of 1 lets the control through too.
PROBE = r"""
import json, os, sys, pexpect
door, password_file = sys.argv[1:3]
env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "GUARDIX_PASSWORD_FILE": password_file}
child = pexpect.spawn(door, ["/M:1"], env=env, timeout=10)
child.expect_exact(b"Please input password: ")
control = pexpect.spawn("/bin/cat", env=env, timeout=10)
control.send(b"x\n")
control.expect_exact(b"x")
def tried(pid):
    out = {}
    for name in ("mem", "environ"):
        try:
            with open("/proc/%d/%s" % (pid, name), "rb") as f:
                f.read(1) if name == "environ" else None
            out[name] = "opened"
        except OSError as e:
            out[name] = os.strerror(e.errno)
    return out
result = {"uid": os.getuid(), "door": tried(child.pid), "control": tried(control.pid)}
control.terminate(force=True)
child.send(b"secret\r")
child.expect_exact(b"Thank You!")
child.expect(pexpect.EOF)
child.close()
result["exit"] = child.exitstatus
print(json.dumps(result))
"""


def test_the_waiting_door_is_closed_to_its_own_user():
    if os.geteuid() != 0:
        pytest.skip("needs root to run the door as another user")
    work = tempfile.mkdtemp(prefix="guardix-undumpable.")
    try:
        os.chmod(work, 0o755)
        door = os.path.join(work, "guardix")
        shutil.copy(GUARDIX, door)
        # As systemd's LoadCredential leaves it: a directory of the service's
        # user, read-only, the file in it the user's, mode 0400.
        creds = os.path.join(work, "credentials")
        os.mkdir(creds)
        secret = os.path.join(creds, "door.pw")
        with open(secret, "w") as f:
            f.write("secret\n")
        for p, mode in ((secret, 0o400), (creds, 0o500)):
            os.chown(p, NOBODY, NOBODY)
            os.chmod(p, mode)
        r = subprocess.run(["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                            "/usr/bin/python3", "-c", PROBE, door, secret], capture_output=True, text=True,
                           timeout=60, cwd="/")
        assert r.returncode == 0, r.stderr
        got = json.loads(r.stdout)
        assert got["uid"] == NOBODY
        assert got["control"] == {"mem": "opened", "environ": "opened"}, "the probe cannot tell: %r" % got
        assert got["door"] == {"mem": "Permission denied", "environ": "Permission denied"}
        assert got["exit"] == 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
