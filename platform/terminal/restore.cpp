// restore.cpp: the terminals put back at every way out (exit, a fatal signal) and around a stop, and the signal handlers that do it.
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "platform/terminal/terminal.h"

namespace dos::detail {

// What the modules registered: the restores run once at every way out, and
// the modes taken off before a stop and put back after it. The program
// registers a handful (the console two, the keyboard and the ports one
// each); the room is fixed, as a signal handler walks these arrays.
static constexpr int MAX_REGISTERED = 8;
static struct {
	void (*restores[MAX_REGISTERED])();
	volatile sig_atomic_t restore_count;
	bool handling;                    // the handlers and the exit's restores are in place
	volatile sig_atomic_t restoring;  // the restores have begun: no mode is put back after them
	void (*mode_offs[MAX_REGISTERED])();
	void (*mode_ons[MAX_REGISTERED])();
	volatile sig_atomic_t mode_count;
} registered;

// The signals whose default action ends the program, besides the crashes
// and the real-time ones: the terminal's (a hang-up, Ctrl-C, Ctrl-\), the
// ones any process may send (SIGTERM, SIGUSR1, SIGUSR2), the timers' and
// the limits'. SIGXFSZ is not among them: the file half's policy ignores it
// (ignore_file_size_signal()), so that a write past the file-size limit
// fails with a short count instead.
static constexpr int fatal_signals[] = {
	SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM,
	SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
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
	if (registered.restoring)
		return;
	registered.restoring = 1;
	for (int i = registered.restore_count - 1; i >= 0; i--)
		registered.restores[i]();
}

static void on_fatal_signal(int sig)
{
	run_restores();
	// What the program printed is written out, the terminals put back first.
	dos::flush_stdout();
	// The log hears how the run ended, as from any other way out.
	audit_signal(sig);
	// The signal stays blocked until the handler returns, then ends the
	// program by default, so the exit status shows it (128 + n to a shell).
	::signal(sig, SIG_DFL);
	::raise(sig);
}

static void modes_on()
{
	if (registered.restoring)
		return;
	for (int i = 0; i < registered.mode_count; i++)
		if (registered.mode_ons[i])
			registered.mode_ons[i]();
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
	if (!registered.restoring)
		for (int i = registered.mode_count - 1; i >= 0; i--)
			if (registered.mode_offs[i])
				registered.mode_offs[i]();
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

// A registration that cannot be kept (more modules than room, atexit(3)
// out of memory) is a fault in this half, not in the run: a module whose
// restore were dropped would leave its terminal raw at exit. An abort, not a
// result: no caller could do better than stop before it changes a terminal
// (every module registers first), and a result left unchecked would drop
// the restore silently again. The terminals registered so far are put back
// by the SIGABRT handler; the platform prints nothing.
static void abort_unless(bool kept)
{
	if (!kept)
		std::abort();
}

static void install_handlers()
{
	if (registered.handling)
		return;
	registered.handling = true;
	abort_unless(std::atexit(run_restores) == 0);
	ignore_file_size_signal();
	for (int sig : fatal_signals)
		handle(sig, on_fatal_signal, false);
	for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
		handle(sig, on_fatal_signal, false);
	for (int sig : crash_signals)
		handle(sig, on_fatal_signal, true);
}

void at_restore(void (*fn)())
{
	abort_unless(registered.restore_count < MAX_REGISTERED);
	install_handlers();
	registered.restores[registered.restore_count] = fn;
	registered.restore_count = registered.restore_count + 1;
}

void at_stop(void (*off)(), void (*on)())
{
	abort_unless(registered.mode_count < MAX_REGISTERED);
	if (registered.mode_count == 0) {
		handle(SIGCONT, on_continue, true);
		for (int sig : stop_signals)
			handle(sig, on_stop_signal, true);
	}
	registered.mode_offs[registered.mode_count] = off;
	registered.mode_ons[registered.mode_count] = on;
	registered.mode_count = registered.mode_count + 1;
}

}  // namespace dos::detail

namespace dos {

void audit_at_signal(const char *tag, int severity, const char *before, const char *after)
{
	detail::arm_audit(tag, severity, before, after);
	// A run that has taken no terminal yet has no handler either.
	if (before != nullptr)
		detail::install_handlers();
}

}  // namespace dos
