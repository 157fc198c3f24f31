"""guardix on its lines: raw and restored ports, sockets as fd:N, a caller who hangs up, signals, a real terminal program."""
import ast
import fcntl
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time

import pytest

from doorlib import GUARDIX, WAIT, Port, SocketPort, door, door_pid, finish, local, sleeps_polling
from test_guardix import PROMPT, REPORT_IDLE, THANKS, screen

# The shell shows the console's settings around the door and its exit status.
AROUND = 'stty -g; "$0" "$@"; echo "rc=$?"; stty -g'


def cooked_port():
    """A port as a host may leave it: line discipline on, at 2400 bit/s."""
    p = Port(raw=False)
    t = termios.tcgetattr(p.slave)
    t[4] = t[5] = termios.B2400
    termios.tcsetattr(p.slave, termios.TCSANOW, t)
    return p, termios.tcgetattr(p.slave)


def test_line_is_raw_while_the_door_runs_with_the_host_settings_kept():
    port, before = cooked_port()
    try:
        child = door(["a\x03b"], port)
        # No output processing: LF CR go out as they are.
        port.expect(PROMPT)
        during = termios.tcgetattr(port.slave)
        assert during[4:6] == [termios.B2400] * 2  # speed kept
        assert during[2] == before[2]  # size, parity, stop bits kept
        assert during[0] & termios.IXON == before[0] & termios.IXON  # flow control kept
        assert not during[3] & (termios.ICANON | termios.ECHO | termios.ISIG)
        # ^C from the caller is a character; nothing is echoed by the line.
        port.send(b"a\x03b\r")
        port.expect(b"***\n\r" + THANKS)
        assert finish(child)[1] == 0
        assert termios.tcgetattr(port.slave) == before
    finally:
        port.close()


# Every signal whose default action ends the program (a crash's SIGABRT,
# SIGTRAP and SIGSYS among them; SIGSEGV, SIGBUS and SIGFPE are a
# sanitizer's in the sanitized build). SIGPIPE comes ignored from pytest,
# and a shell cannot undo that.
ENDING_SIGNALS = [
    signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT,
    signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU,
    signal.SIGSYS, signal.SIGTRAP, signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT,
    signal.SIGRTMIN, signal.SIGRTMIN + 7, signal.SIGRTMAX,
]


def signal_name(sig):
    if signal.SIGRTMIN < sig <= signal.SIGRTMAX:
        return "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)
    return signal.Signals(sig).name


@pytest.mark.parametrize("how,rc", [("password", 0), ("wrong password", 1)] +
                         [(sig, 128 + sig) for sig in ENDING_SIGNALS],
                         ids=["password", "wrong password"] + [signal_name(sig) for sig in ENDING_SIGNALS])
def test_every_end_restores_console_and_port(how, rc):
    port, before = cooked_port()
    try:
        child = door(["secret"], port, wrap=AROUND)
        child.expect(rb"([-0-9a-f:]+)\r\n")
        console_before = child.match.group(1)
        port.expect(PROMPT)
        child.expect_exact(b"Please input password: ")
        if how == "password":
            child.send(b"secret\r")
        elif how == "wrong password":
            port.send(b"sesame\r")
        else:
            os.kill(door_pid(child.pid), how)
        child.expect(rb"rc=(\d+)\r\n([-0-9a-f:]+)\r\n")
        assert int(child.match.group(1)) == rc
        assert child.match.group(2) == console_before
        assert termios.tcgetattr(port.slave) == before
        finish(child)
    finally:
        port.close()


# A signal that the starter ignores stays ignored; SIGXFSZ the platform itself
# ignores (a write past the file-size limit fails instead). The door goes on.
@pytest.mark.parametrize("starter,sig", [
    ("trap '' USR1; ", signal.SIGUSR1),
    ("trap '' HUP; ", signal.SIGHUP),
    ("trap '' %d; " % signal.SIGRTMIN, signal.SIGRTMIN),
    ("", signal.SIGXFSZ),
], ids=["SIGUSR1 ignored by the starter", "SIGHUP ignored by the starter (nohup)",
        "SIGRTMIN ignored by the starter", "SIGXFSZ"])
def test_an_ignored_signal_leaves_the_door_running(starter, sig):
    port, before = cooked_port()
    try:
        child = door(["secret"], port, wrap=starter + AROUND)
        child.expect(rb"([-0-9a-f:]+)\r\n")
        console_before = child.match.group(1)
        port.expect(PROMPT)
        os.kill(door_pid(child.pid), sig)
        port.send(b"secret\r")
        port.expect(b"******\n\r" + THANKS)
        child.expect(rb"rc=(\d+)\r\n([-0-9a-f:]+)\r\n")
        assert (int(child.match.group(1)), child.match.group(2)) == (0, console_before)
        assert termios.tcgetattr(port.slave) == before
        finish(child)
    finally:
        port.close()


# A shell with job control, as far as the door can tell: the door runs as a
# job of its own, in the foreground unless JOB_BACKGROUND is set. When the job
# stops, the shell takes the terminal back and, with JOB_RESTORES set, puts
# its own settings on it; SIGUSR1 to the shell is "fg". It reports each stop,
# continue and the end (exit code, or 128 + signal), each report one write(2)
# so that the door's output, on the same terminal, never lands inside one
# (print() writes piece by piece when PYTHONUNBUFFERED is set).
JOB_SHELL = r"""
import os, signal, sys, termios
def say(text):
    os.write(1, text.encode() + b"\n")
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
shell = os.getpgrp()
mine = termios.tcgetattr(0)
background = os.environ.get("JOB_BACKGROUND") == "1"
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    if not background:
        os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
try:
    os.setpgid(pid, pid)
except PermissionError:
    pass  # the job has run its program already, in the group it made itself
if not background:
    os.tcsetpgrp(0, pid)
def fg(sig, frame):
    os.tcsetpgrp(0, pid)
    os.kill(pid, signal.SIGCONT)
    say("fg")
signal.signal(signal.SIGUSR1, fg)
say("job %d %r" % (pid, mine))
while True:
    _, st = os.waitpid(pid, os.WUNTRACED | os.WCONTINUED)
    if os.WIFSTOPPED(st):
        os.tcsetpgrp(0, shell)
        if os.environ.get("JOB_RESTORES") == "1":
            termios.tcsetattr(0, termios.TCSANOW, mine)
        say("stopped")
    elif os.WIFCONTINUED(st):
        say("continued")
    else:
        say("rc=%d" % (os.WEXITSTATUS(st) if os.WIFEXITED(st) else 128 + os.WTERMSIG(st)))
        break
"""


def job(args, port, background=False, restores=True):
    """The door as a job of JOB_SHELL; returns the spawn, the door's pid, a
    descriptor on its console and the console's settings before the door."""
    env = {"JOB_SHELL": JOB_SHELL, "JOB_BACKGROUND": "1" if background else "0",
           "JOB_RESTORES": "1" if restores else "0"}
    child = door(args, port, env=env, wrap='exec /usr/bin/python3 -c "$JOB_SHELL" "$0" "$@"')
    # pexpect's "." also matches a line end: the door's prompt, written
    # meanwhile, must not become part of the settings.
    child.expect(rb"job (\d+) ([^\r\n]*)\r\n")
    pid = int(child.match.group(1))
    return (child, pid, os.open("/proc/%d/fd/0" % child.pid, os.O_RDWR | os.O_NOCTTY),
            ast.literal_eval(child.match.group(2).decode()))


def raw(fd):
    return not termios.tcgetattr(fd)[3] & (termios.ICANON | termios.ECHO)


def wait_raw(fd, want=True):
    end = time.monotonic() + WAIT
    while raw(fd) != want and time.monotonic() < end:
        time.sleep(0.01)
    return raw(fd) == want


def caller_echo(port, c=b"s"):
    """One character from the caller and its echo: the door is running and
    has handled whatever came before."""
    port.send(c)
    port.expect(b"*")


def job_ended_restored(child, keyboard, console_before, port, before):
    """The job ended with 0, the console and the caller's line as found."""
    child.expect(rb"rc=(\d+)\r\n")
    assert int(child.match.group(1)) == 0
    assert termios.tcgetattr(keyboard) == console_before
    assert termios.tcgetattr(port.slave) == before


# Stopped, the door leaves the console usable; continued in the foreground it
# puts its raw modes back, over whatever the shell (or someone on the port's
# side) set meanwhile; continued in the background it leaves the shell's
# terminal alone until it is brought back to the foreground.
STOP_CASES = [
    ("SIGSTOP, the shell puts its settings back", signal.SIGSTOP, True, False),
    ("SIGSTOP, the port reset meanwhile", signal.SIGSTOP, True, True),
    ("SIGTSTP, the door puts the console back itself", signal.SIGTSTP, False, False),
    ("SIGTTIN", signal.SIGTTIN, False, False),
    ("SIGTTOU", signal.SIGTTOU, False, False),
]


@pytest.mark.parametrize("name,sig,shell_restores,reset_port", STOP_CASES, ids=[c[0] for c in STOP_CASES])
def test_stop_and_continue(name, sig, shell_restores, reset_port):
    port, before = cooked_port()
    keyboard = None
    try:
        child, pid, keyboard, console_before = job(["secret"], port, restores=shell_restores)
        port.expect(PROMPT)
        assert wait_raw(keyboard)
        os.kill(pid, sig)
        child.expect_exact(b"stopped\r\n")
        assert termios.tcgetattr(keyboard) == console_before
        if reset_port:
            termios.tcsetattr(port.slave, termios.TCSANOW, before)
        # bg: going on in the background, it leaves the console as it is.
        os.kill(pid, signal.SIGCONT)
        child.expect_exact(b"continued\r\n")
        caller_echo(port)
        assert termios.tcgetattr(keyboard) == console_before
        assert not termios.tcgetattr(port.slave)[3] & (termios.ICANON | termios.ECHO | termios.ISIG)
        # fg: raw again, so Enter ends the reply and nothing shows in clear.
        os.kill(child.pid, signal.SIGUSR1)
        child.expect_exact(b"fg\r\n")
        assert wait_raw(keyboard)
        child.send(b"ecret\r")
        child.expect_exact(b"Thank You!")
        job_ended_restored(child, keyboard, console_before, port, before)
        os.close(keyboard)  # the end of the console comes once no one holds it
        keyboard = None
        finish(child)
    finally:
        if keyboard is not None:
            os.close(keyboard)
        port.close()


def test_started_in_the_background_the_door_leaves_the_console_alone():
    port, before = cooked_port()
    keyboard = None
    try:
        child, pid, keyboard, console_before = job(["secret"], port, background=True)
        port.expect(PROMPT)
        os.kill(pid, signal.SIGSTOP)
        child.expect_exact(b"stopped\r\n")
        os.kill(pid, signal.SIGCONT)
        child.expect_exact(b"continued\r\n")
        caller_echo(port)
        assert termios.tcgetattr(keyboard) == console_before
        port.send(b"ecret\r")
        port.expect(b"*****\n\r" + THANKS)
        job_ended_restored(child, keyboard, console_before, port, before)
        os.close(keyboard)  # the end of the console comes once no one holds it
        keyboard = None
        finish(child)
    finally:
        if keyboard is not None:
            os.close(keyboard)
        port.close()


@pytest.mark.parametrize("kind", ["pseudo-terminal", "socket"])
def test_caller_hangs_up_and_the_local_keyboard_still_answers(kind):
    port = Port() if kind == "pseudo-terminal" else SocketPort()
    try:
        child = door(["secret"], port)
        port.expect(PROMPT)
        port.send(b"sec")
        port.expect(b"***")
        port.hang_up()
        # The door has seen the hang-up and goes on waiting, on the keyboard
        # alone and with no time limit.
        sleeps_polling(child.pid, 1)
        assert child.isalive()
        child.send(b"ret\r")  # the caller's three characters stay in the reply
        rest, status = finish(child)
        assert status == 0
        assert rest.endswith(screen(b"******\n\r" + THANKS))
    finally:
        port.close()


def test_dialogue_over_a_socket_handed_over_as_fd():
    port = SocketPort()
    try:
        child = door(["secret"], port)
        port.expect(PROMPT)
        port.send(b"se\x08\x08secret\r")
        port.expect(b"**\x08 \x08\x08 \x08******\n\r" + THANKS)
        rest, status = finish(child)
        assert status == 0
    finally:
        port.close()


def test_socket_reports_carrier_until_the_other_side_hangs_up():
    for hung, report in ((False, REPORT_IDLE),
                         (True, b"Modem status: 0x0      Port status: 0x0\r\n\r\n\r\n")):
        port = SocketPort()
        try:
            if hung:
                port.hang_up()
            child = door(["secret", "DEBUG"], port)
            local(child, b"\x1b[6n")
            assert finish(child) == (b"\r" + report, 0)
        finally:
            port.close()


def test_picocom_as_the_caller_through_socat():
    for tool in ("socat", "picocom", "tmux"):
        if not shutil.which(tool):
            pytest.skip("%s is not installed" % tool)
    tmp = tempfile.mkdtemp()
    caller, line = os.path.join(tmp, "caller"), os.path.join(tmp, "door")
    socat = subprocess.Popen(["socat", "pty,rawer,link=" + caller, "pty,rawer,link=" + line],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tmux = ["tmux", "-L", "guardix-%d" % os.getpid(), "-f", "/dev/null"]
    child = None

    def pane():
        return subprocess.run(tmux + ["capture-pane", "-p", "-t", "caller"], capture_output=True, text=True).stdout

    def wait_pane(text):
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            if text in pane():
                return
            time.sleep(0.05)
        raise AssertionError("the caller's screen never showed %r:\n%s" % (text, pane()))

    try:
        end = time.monotonic() + WAIT
        while not (os.path.exists(caller) and os.path.exists(line)) and time.monotonic() < end:
            time.sleep(0.02)
        subprocess.run(tmux + ["new-session", "-d", "-s", "caller", "-x", "80", "-y", "24",
                               "picocom -b 9600 " + caller], check=True,
                       env=dict(os.environ, TERM="xterm"))
        wait_pane("Terminal ready")
        child = door(["secret"], env={"DOS_COM1": line})
        wait_pane("Please input password:")
        subprocess.run(tmux + ["send-keys", "-t", "caller", "se cret", "Enter"], check=True)
        wait_pane("Thank You!")
        assert "Please input password: ** ****" in pane()
        rest, status = finish(child)
        assert status == 0
    finally:
        if child is not None and child.isalive():
            child.terminate(force=True)
        subprocess.run(tmux + ["kill-server"], capture_output=True)
        socat.terminate()
        socat.wait()
        shutil.rmtree(tmp, ignore_errors=True)


def test_pseudo_terminal_handed_over_as_fd_is_given_back_as_found():
    port, before = cooked_port()
    try:
        os.set_inheritable(port.slave, True)
        flags = fcntl.fcntl(port.slave, fcntl.F_GETFL)
        port.path = "fd:%d" % port.slave
        child = door(["secret"], port, pass_fds=[port.slave])
        port.expect(PROMPT)
        port.send(b"secret\r")
        port.expect(b"******\n\r" + THANKS)
        assert finish(child)[1] == 0
        assert fcntl.fcntl(port.slave, fcntl.F_GETFL) == flags
        assert termios.tcgetattr(port.slave) == before
    finally:
        port.close()


def waiting_bytes(fd):
    """Bytes a terminal holds for its reader, read by nobody here."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def test_a_waiting_key_comes_before_a_waiting_caller_byte():
    port = Port()
    keyboard = None
    try:
        child = door(["ab"], port)
        port.expect(PROMPT)
        keyboard = os.open("/proc/%d/fd/0" % child.pid, os.O_RDWR | os.O_NOCTTY)
        # Both wait while the door is stopped; it takes the key first.
        os.kill(child.pid, signal.SIGSTOP)
        port.send(b"b")
        child.send(b"a")
        end = time.monotonic() + WAIT
        while not (waiting_bytes(keyboard) and waiting_bytes(port.slave)) and time.monotonic() < end:
            time.sleep(0.01)
        os.kill(child.pid, signal.SIGCONT)
        port.expect(b"**")
        port.send(b"\r")
        port.expect(b"\n\r" + THANKS)
        assert finish(child)[1] == 0
    finally:
        if keyboard is not None:
            os.close(keyboard)
        port.close()


def test_caller_line_as_standard_input_fd_0():
    port = SocketPort()
    try:
        proc = subprocess.Popen([GUARDIX, "secret"], stdin=port.theirs, stdout=subprocess.PIPE,
                                env=dict(os.environ, DOS_COM1="fd:0"), start_new_session=True)
        port.expect(PROMPT)
        port.send(b"secret\r")  # read once, as the caller's, not again as keys
        port.expect(b"******\n\r" + THANKS)
        out, _ = proc.communicate(timeout=WAIT)
        assert (out, proc.returncode) == (b"\n\nPlease input password: \n\nThank You!\n\n", 0)
    finally:
        port.close()


def test_standard_input_closed_the_port_is_not_read_as_keys():
    port = Port()
    try:
        # The top bit goes only if the byte comes through the port.
        proc = subprocess.Popen([GUARDIX, "A"], stdout=subprocess.PIPE, preexec_fn=lambda: os.close(0),
                                env=dict(os.environ, DOS_COM1=port.path), start_new_session=True)
        port.expect(PROMPT)
        port.send(b"\xc1\r")
        port.expect(b"*\n\r" + THANKS)
        proc.communicate(timeout=WAIT)
        assert proc.returncode == 0
    finally:
        port.close()
