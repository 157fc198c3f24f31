"""doorlib: runs the door with its local console on one pseudo-terminal and its port on another (or a socket)."""
import os
import re
import select
import socket
import time
import tty

import pexpect
import ptyprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUARDIX = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "bin", "guardix")
WAIT = 10  # seconds any expected output may take; never a fixed sleep
# Written on the program's end of a line after the program: what came before it is all it sent.
QUIET_MARK = b"\0end of what the door sent\0"

# What the door sends the caller, and its usage text, byte for byte.
PROMPT = b"\n\r\n\rPlease input password: "
THANKS = b"\n\rThank You!\n\r\n\r"
FAILURE = b"\n\rPassword failure!\n\r\n\r"
LOCAL_PROMPT = b"\n\nPlease input password: "
USAGE = (b"\nSyntax: GUARDIX password [/C:x] [/M:x] \n"
         b"\nNote: /C:1     is default"
         b"\n      /M:0     is default"
         b"\n\nWhere /C = Communication port"
         b"\n      /M = Mode  (1=local   0=online)\n"
         b"\n\nReturns ERRORLEVEL 1 for password failure, ERRORLEVEL 0 if successful\n")


class Port:
    """The caller's end of a pseudo-terminal whose other end is the door's COM port."""

    def __init__(self, raw=True):
        self.master, self.slave = os.openpty()
        if raw:
            tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.got = b""

    def send(self, data):
        os.write(self.master, data)

    def _pull(self, timeout):
        r, _, _ = select.select([self.master], [], [], timeout)
        if not r:
            return False
        try:
            chunk = os.read(self.master, 4096)
        except OSError:
            return False
        self.got += chunk
        return bool(chunk)

    def expect(self, want, timeout=WAIT):
        """Waits until the bytes received since the last call begin with want;
        returns them all."""
        end = time.monotonic() + timeout
        while len(self.got) < len(want) and time.monotonic() < end:
            self._pull(end - time.monotonic())
        got, self.got = self.got, b""
        assert got == want, "port got %r, wanted %r" % (got, want)
        return got

    def quiet(self):
        """What else reached the caller, once the program on the line has
        ended: a mark written on the program's end comes after all of it
        (a time-limited look would miss bytes still on their way)."""
        self._mark(QUIET_MARK)
        end = time.monotonic() + WAIT
        while not self.got.endswith(QUIET_MARK) and time.monotonic() < end:
            if not self._pull(end - time.monotonic()):
                break
        got, self.got = self.got, b""
        assert got.endswith(QUIET_MARK), "port got %r, and never the mark" % got
        return got[:-len(QUIET_MARK)]

    def _mark(self, mark):
        os.write(self.slave, mark)

    def quiet_slave(self):
        """What the line holds for the program on its end: read there,
        without waiting."""
        os.set_blocking(self.slave, False)
        got = b""
        try:
            while True:
                got += os.read(self.slave, 4096)
        except BlockingIOError:
            pass
        return got

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def close(self):
        for fd in (self.master, self.slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass


class Caller:
    """The caller's end of a socket: one the host accepted (the door connected
    back to it) or one of a pair."""

    def __init__(self, sock):
        self.ours = sock
        self.got = b""
        self.master = sock.fileno()

    send = lambda self, data: self.ours.sendall(data)
    _pull = Port._pull
    expect = Port.expect

    def hang_up(self):
        self.ours.close()

    close = hang_up


class SocketPort(Caller):
    """A connected socket pair: one end handed to the door as fd:N."""

    def __init__(self):
        ours, self.theirs = socket.socketpair()
        super().__init__(ours)
        self.theirs.set_inheritable(True)
        self.path = "fd:%d" % self.theirs.fileno()

    quiet = Port.quiet

    def _mark(self, mark):
        self.theirs.sendall(mark)

    def close(self):
        self.ours.close()
        self.theirs.close()


class Host:
    """A host listening for the door to connect back: on TCP (127.0.0.1 or
    ::1, a free port) or on a Unix socket at path."""

    def __init__(self, family=socket.AF_INET, path=None):
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        if family == socket.AF_UNIX:
            self.sock.bind(path)
            self.value = "unix:" + path
        elif family == socket.AF_INET6:
            self.sock.bind(("::1", 0))
            self.value = "tcp:[::1]:%d" % self.sock.getsockname()[1]
        else:
            self.sock.bind(("127.0.0.1", 0))
            self.value = "tcp:127.0.0.1:%d" % self.sock.getsockname()[1]
        self.sock.listen(4)

    def accept(self, timeout=WAIT):
        self.sock.settimeout(timeout)
        conn, _ = self.sock.accept()
        conn.settimeout(None)
        return Caller(conn)

    def close(self):
        self.sock.close()


class Spawn(pexpect.spawn):
    """pexpect's spawn, handing some descriptors to the child."""

    def __init__(self, *a, pass_fds=(), **k):
        self._pass_fds = tuple(pass_fds)
        super().__init__(*a, **k)

    def _spawnpty(self, args, **kwargs):
        return ptyprocess.PtyProcess.spawn(args, pass_fds=self._pass_fds, **kwargs)


def door(args, port=None, env=None, pass_fds=(), wrap=None):
    """The door on a console pseudo-terminal of 80 by 24, bytes in and out;
    wrap, a shell script, runs it as "$0" "$@"."""
    e = {k: v for k, v in os.environ.items() if not k.startswith("DOS_COM")}
    e["LANG"] = "C.UTF-8"
    e.pop("LC_ALL", None)
    e.pop("LC_CTYPE", None)
    if port is not None:
        e["DOS_COM1"] = port.path
    e.update(env or {})
    fds = list(pass_fds)
    if isinstance(port, SocketPort):
        fds.append(port.theirs.fileno())
    cmd, args = GUARDIX, list(args)
    if wrap:
        cmd, args = "/bin/sh", ["-c", wrap, GUARDIX] + args
    return Spawn(cmd, args, env=e, timeout=WAIT, dimensions=(24, 80), pass_fds=fds, echo=False)


def door_pid(shell_pid):
    """The door started by a wrapping shell."""
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        for d in os.listdir("/proc"):
            if not d.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % d) as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat.rsplit(")", 1)[1].split()
            if int(fields[1]) == shell_pid and "(guardix)" in stat:
                return int(d)
        time.sleep(0.02)
    raise AssertionError("no door under the shell")


def sleeps_polling(pid, descriptors):
    """Waits until pid sleeps in poll(2) on that many descriptors with no
    time-out: it has taken in all that came and waits for what comes next."""
    # poll (fds, nfds, -1) or ppoll (fds, nfds, NULL), by their x86-64 numbers
    want = (("7", hex(descriptors), "0xffffffff"), ("271", hex(descriptors), "0x0"))
    end = time.monotonic() + WAIT
    call = None
    while time.monotonic() < end:
        try:
            with open("/proc/%d/syscall" % pid) as f:
                fields = f.read().split()
            call = tuple(fields[0:1] + fields[2:4])
        except OSError:
            call = None
        if call in want:
            return
        time.sleep(0.01)
    raise AssertionError("process %d never slept in poll(2) on %d descriptors (last: %r)" % (pid, descriptors, call))


def local(child, want):
    """The local screen shows exactly want next (stdout and console together)."""
    got = b""
    end = time.monotonic() + WAIT
    while len(got) < len(want) and time.monotonic() < end:
        try:
            got += child.read_nonblocking(len(want) - len(got), timeout=max(0.01, end - time.monotonic()))
        except pexpect.TIMEOUT:
            break
        except pexpect.EOF:
            break
    assert got == want, "screen got %r, wanted %r" % (got, want)


def finish(child):
    """Rest of the local output and the exit code (or -signal)."""
    rest = child.read()
    child.close()
    return rest, (child.exitstatus if child.signalstatus is None else -child.signalstatus)


def port_failure(value, why, port=1):
    """The line a DEBUG report starts with on standard error (the console
    here) when COMn, set to value, could not be opened."""
    return b"guardix: COM%d (DOS_COM%d=%s) could not be opened: %s\r\n" % (port, port, value.encode(), why.encode())


# ---- a private system log ---------------------------------------------------------

# The door runs in a mount namespace of its own whose /dev is a copy of the
# real one's entries with the test's datagram socket as /dev/log: the door
# always writes there, and the machine's own log stays untouched.
PRIVATE_LOG = r'''
set -e
d=$(mktemp -d)
mount -t tmpfs none "$d"
for n in null zero tty ptmx urandom random; do touch "$d/$n"; mount --bind "/dev/$n" "$d/$n"; done
mkdir "$d/pts"; mount --bind /dev/pts "$d/pts"
mkdir "$d/shm"; mount --bind /dev/shm "$d/shm"
ln -s /proc/self/fd "$d/fd"
touch "$d/log"; mount --bind "$1" "$d/log"
mount --rbind "$d" /dev
shift
exec "$@"
'''

INFO, NOTICE = 6, 5


class PrivateLog:
    """The test's datagram socket at path, the door's /dev/log when the
    door runs under .prefix; .messages() are the datagrams that came."""

    def __init__(self, path):
        self.path = str(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        self.prefix = ["unshare", "-m", "sh", "-c", PRIVATE_LOG, "sh", self.path]

    def messages(self, timeout=0.5):
        """What came so far; the door has ended, so all it sent is queued."""
        got = []
        self.sock.settimeout(timeout)
        try:
            while True:
                got.append(self.sock.recv(4096))
                self.sock.settimeout(0.2)
        except socket.timeout:
            pass
        return got

    def stall(self):
        """A reader that stalls: its queue filled until no datagram more goes
        in; the count put in."""
        filler = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        filler.connect(self.path)
        filler.setblocking(False)
        n = 0
        try:
            while True:
                filler.send(b"<13>Jan  1 00:00:00 filler: %d" % n)
                n += 1
        except BlockingIOError:
            pass
        filler.close()
        return n

    def close(self):
        self.sock.close()


def message(raw, pid):
    """The text of one syslog datagram, checked for the authpriv facility
    and the door's tag and process id; its severity and text."""
    m = re.fullmatch(rb"<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d guardix\[(\d+)\]: (.*)", raw, re.S)
    assert m, raw
    pri = int(m.group(1))
    assert pri >> 3 == 10, raw  # LOG_AUTHPRIV
    assert int(m.group(2)) == pid
    return pri & 7, m.group(3).decode()
