// wait.cpp: the idle wait shared by the key test and the port status, and the restores run at every exit.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>

#include "platform/tty.h"

namespace dos::detail {

namespace {

// Idle key tests and port status reads in a row before the first sleep: a
// burst of polls right after output costs nothing and keeps echoes prompt.
constexpr int IDLE_RUN = 16;
// One BIOS timer tick, the longest an idle poll may sleep.
constexpr int TICK_MS = 55;

int watched[WAIT_SLOTS] = {-1, -1, -1, -1, -1};
bool pending[WAIT_SLOTS];
int idle_count;

constexpr int MAX_RESTORES = 8;
void (*restores[MAX_RESTORES])();
volatile sig_atomic_t restore_count;
volatile sig_atomic_t restoring;

// The signals that end the program by default: the host's or the user's,
// and a crash's, which are left to whoever already handles them (a
// sanitizer's report comes first).
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void run_restores()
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

void on_fatal_signal(int sig)
{
	run_restores();
	// The signal stays blocked until the handler returns, then ends the
	// program by default, so the exit status shows it (128 + n to a shell).
	::signal(sig, SIG_DFL);
	::raise(sig);
}

void handle(int sig, bool only_default)
{
	struct sigaction old = {};
	if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO))
		return;
	if (old.sa_handler == SIG_IGN || (only_default && old.sa_handler != SIG_DFL))
		return;  // ignored by whoever started us (nohup), or handled already
	struct sigaction sa = {};
	sa.sa_handler = on_fatal_signal;
	sigfillset(&sa.sa_mask);
	sigaction(sig, &sa, nullptr);
}

void install_handlers()
{
	std::atexit(run_restores);
	for (int sig : fatal_signals)
		handle(sig, false);
	for (int sig : crash_signals)
		handle(sig, true);
}

}  // namespace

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

}  // namespace dos::detail
