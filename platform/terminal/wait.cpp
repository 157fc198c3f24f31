// wait.cpp: the idle wait shared by the key test and the port status, the restores run at every exit, and the half's small shared helpers.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/terminal/terminal.h"

namespace dos::detail {

// Idle key tests and port status reads in a row before the first sleep: a
// burst of polls right after output costs nothing and keeps echoes prompt.
static constexpr int IDLE_RUN = 16;
// One BIOS timer tick, the longest an idle poll may sleep.
static constexpr int TICK_MS = 55;

static int watched[WAIT_SLOTS] = {-1, -1, -1, -1, -1};
static bool pending[WAIT_SLOTS];
static int idle_count;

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
}

void wait_pending(int slot, bool p)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		pending[slot] = p;
}

void busy()
{
	idle_count = 0;
}

bool wait_nothing_left()
{
	for (int fd : watched)
		if (fd >= 0)
			return false;
	return true;
}

void idle()
{
	if (++idle_count < IDLE_RUN)
		return;
	struct pollfd fds[WAIT_SLOTS];
	nfds_t n = 0;
	for (int i = 0; i < WAIT_SLOTS; i++) {
		if (watched[i] < 0 || pending[i])
			continue;
		fds[n].fd = watched[i];
		fds[n].events = POLLIN;
		fds[n].revents = 0;
		n++;
	}
	// An interrupted or failed poll just ends this wait early: the caller
	// polls again at once.
	::poll(fds, n, TICK_MS);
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
