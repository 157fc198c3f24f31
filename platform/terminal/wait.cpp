// wait.cpp: the idle wait shared by the key test and the port status, its limit, the restores run at every exit, and the half's small shared helpers.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/terminal/terminal.h"

namespace dos::detail {

// One BIOS timer tick: how long the wait sleeps while a pending condition
// needs another look (bytes held while carrier is absent).
static constexpr int TICK_MS = 55;

static int watched[WAIT_SLOTS] = {-1, -1, -1, -1, -1};
static bool pending[WAIT_SLOTS];
static bool ready[WAIT_SLOTS];
// Sources found idle since input last came, by slot; the last entry stands
// for a port outside COM1-COM4, which is no slot but still one source.
static bool looked[WAIT_SLOTS + 1];
// What the last wait saw on each slot, until the slot's owner asks: its
// poll() events, 0 for none, -1 when unknown (left out, or asked already).
static short seen[WAIT_SLOTS] = {-1, -1, -1, -1, -1};

// The idle limit (set_idle_limit): how long the wait may go without input,
// and when input last came; limit_ms -1 while there is none.
static struct {
	long limit_ms = -1;
	long last_input_ms;
} idle_limit;

// Milliseconds left before the idle limit; -1 without one, 0 once it passed.
static long limit_left()
{
	if (idle_limit.limit_ms < 0)
		return -1;
	long left = idle_limit.last_input_ms + idle_limit.limit_ms - now_ms();
	return left > 0 ? left : 0;
}

// The poll() time-out: the tick when a slot is pending, the time left
// before the idle limit, whichever comes first; -1 (none) without either.
static int wait_ms(bool tick)
{
	long left = limit_left();
	if (tick && (left < 0 || left > TICK_MS))
		return TICK_MS;
	return left > INT_MAX ? INT_MAX : int(left);
}

static constexpr int MAX_RESTORES = 8;
static void (*restores[MAX_RESTORES])();
static volatile sig_atomic_t restore_count;
static volatile sig_atomic_t restoring;

// Terminal modes a stop takes off and a continue puts back.
static constexpr int MAX_MODES = 8;
static void (*mode_offs[MAX_MODES])();
static void (*mode_ons[MAX_MODES])();
static volatile sig_atomic_t mode_count;

// The signals whose default action ends the program, besides the crashes
// and the real-time ones: the host's, the user's, the timers' and the
// limits'. SIGXFSZ is not among them: it is ignored, as the file half
// ignores it from its first write, so that a write past the file-size limit
// fails with a short count instead.
static constexpr int fatal_signals[] = {
	SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT,
	SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
};
// A crash's signals are left to whoever already handles them (a sanitizer's
// report comes first).
static constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The signals that stop the program by default, short of SIGSTOP.
static constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

static void run_restores()
{
	// Signals wait until the restores are done: one that came halfway would
	// end the program with the terminals still raw. Blocked before the flag
	// is set, so a signal that comes first runs all the restores itself. On
	// the way out through exit they stay blocked, and the exit code stands.
	sigset_t all;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, nullptr);
	if (restoring)
		return;
	restoring = 1;
	for (int i = restore_count - 1; i >= 0; i--)
		restores[i]();
}

static void on_fatal_signal(int sig)
{
	run_restores();
	// What the program printed is written out, the terminals put back first.
	dos::flush_stdout();
	// The signal stays blocked until the handler returns, then ends the
	// program by default, so the exit status shows it (128 + n to a shell).
	::signal(sig, SIG_DFL);
	::raise(sig);
}

static void modes_on()
{
	if (restoring)
		return;
	for (int i = 0; i < mode_count; i++)
		if (mode_ons[i])
			mode_ons[i]();
}

// After SIGCONT (and SIGSTOP before it, which nothing sees coming): a shell
// may have put its own settings on the terminal meanwhile.
static void on_continue(int)
{
	int saved_errno = errno;
	modes_on();
	errno = saved_errno;
}

// The terminals as found while the program is stopped, its own modes back
// when it goes on: the stop itself is the default action, taken here.
static void on_stop_signal(int sig)
{
	int saved_errno = errno;
	if (!restoring)
		for (int i = mode_count - 1; i >= 0; i--)
			if (mode_offs[i])
				mode_offs[i]();
	struct sigaction dfl = {}, mine = {};
	dfl.sa_handler = SIG_DFL;
	sigaction(sig, &dfl, &mine);
	sigset_t just;
	sigemptyset(&just);
	sigaddset(&just, sig);
	::raise(sig);
	sigprocmask(SIG_UNBLOCK, &just, nullptr);  // stops here until SIGCONT
	sigprocmask(SIG_BLOCK, &just, nullptr);
	sigaction(sig, &mine, nullptr);
	// An orphaned process group is not stopped at all, and no SIGCONT follows.
	modes_on();
	errno = saved_errno;
}

// Installs fn for sig unless whoever started us ignores it (nohup), or,
// with only_default, something here already handles it.
static void handle(int sig, void (*fn)(int), bool only_default)
{
	struct sigaction old = {};
	if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO))
		return;
	if (old.sa_handler == SIG_IGN || (only_default && old.sa_handler != SIG_DFL))
		return;
	struct sigaction sa = {};
	sa.sa_handler = fn;
	sigfillset(&sa.sa_mask);
	// A continue must not cut short a write to standard output.
	sa.sa_flags = SA_RESTART;
	sigaction(sig, &sa, nullptr);
}

static void install_handlers()
{
	std::atexit(run_restores);
	handle(SIGXFSZ, SIG_IGN, true);
	for (int sig : fatal_signals)
		handle(sig, on_fatal_signal, false);
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		handle(sig, on_fatal_signal, false);
	for (int sig : crash_signals)
		handle(sig, on_fatal_signal, true);
}

void wait_watch(int slot, int fd)
{
	if (slot < 0 || slot >= WAIT_SLOTS)
		return;
	watched[slot] = fd;
	pending[slot] = false;
	ready[slot] = false;
}

void wait_pending(int slot, bool p)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		pending[slot] = p;
}

void wait_ready(int slot, bool r)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		ready[slot] = r;
}

static void not_looked()
{
	for (bool &l : looked)
		l = false;
}

void busy()
{
	not_looked();
	if (idle_limit.limit_ms >= 0)
		idle_limit.last_input_ms = now_ms();
}

bool wait_nothing_left()
{
	for (int fd : watched)
		if (fd >= 0)
			return false;
	return true;
}

bool idle_sleeps(int slot)
{
	return looked[slot >= 0 && slot < WAIT_SLOTS ? slot : WAIT_SLOTS];
}

int idle(int slot)
{
	bool ours = slot >= 0 && slot < WAIT_SLOTS;
	// The first idle look at a source since input came: the program's turn
	// (the key test, then the port status, which may open the port) is not
	// over, and every source it polls may not be in the wait set yet.
	bool &before = looked[ours ? slot : WAIT_SLOTS];
	if (!before) {
		before = true;
		return -1;
	}
	struct pollfd fds[WAIT_SLOTS];
	int slot_of[WAIT_SLOTS];
	nfds_t n = 0;
	bool tick = false;
	for (int i = 0; i < WAIT_SLOTS; i++) {
		if (watched[i] < 0)
			continue;
		if (ready[i])
			return -1;  // input is in already, for the program to take
		if (pending[i]) {
			tick = true;  // left out: its descriptor would wake the wait at once
			continue;
		}
		fds[n] = {watched[i], POLLIN, 0};
		slot_of[n++] = i;
	}
	// With nothing to wait on, nothing can arrive: the key test says so.
	if (n == 0 && !tick)
		return -1;
	// Past the idle limit the program is to stop waiting, not sleep again.
	if (limit_left() == 0)
		return -1;
	int r = ::poll(fds, n, wait_ms(tick));
	not_looked();
	for (short &e : seen)
		e = -1;
	// An interrupted or failed poll ends the wait early: look again.
	if (r < 0)
		return 1;
	for (nfds_t k = 0; k < n; k++)
		seen[slot_of[k]] = fds[k].revents;
	return ours && (seen[slot] > 0 || (r == 0 && pending[slot]));
}

short wait_seen(int slot)
{
	if (slot < 0 || slot >= WAIT_SLOTS)
		return -1;
	short e = seen[slot];
	seen[slot] = -1;
	return e;
}

void at_restore(void (*fn)())
{
	if (restore_count >= MAX_RESTORES)
		return;
	if (restore_count == 0)
		install_handlers();
	restores[restore_count] = fn;
	restore_count = restore_count + 1;
}

void at_stop(void (*off)(), void (*on)())
{
	if (mode_count >= MAX_MODES)
		return;
	if (mode_count == 0) {
		handle(SIGCONT, on_continue, true);
		for (int sig : stop_signals)
			handle(sig, on_stop_signal, true);
	}
	mode_offs[mode_count] = off;
	mode_ons[mode_count] = on;
	mode_count = mode_count + 1;
}

long now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int off_standard(int fd)
{
	if (fd > STDERR_FILENO)
		return fd;
	int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	::close(fd);
	return moved;
}

bool owns_terminal(int fd)
{
	// No job control over a terminal that is not ours to share (ENOTTY).
	pid_t fg = tcgetpgrp(fd);
	return fg == -1 || fg == getpgrp();
}

}  // namespace dos::detail

namespace dos {

void set_idle_limit(long seconds)
{
	detail::idle_limit.limit_ms = seconds > 0 && seconds <= IDLE_LIMIT_MAX ? seconds * 1000 : -1;
	detail::idle_limit.last_input_ms = detail::now_ms();
}

bool idle_over()
{
	return detail::limit_left() == 0;
}

}  // namespace dos
