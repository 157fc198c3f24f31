// process.cpp: arguments, environment, standard output and error, exit and child processes, with DOS meanings.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// The SIGXFSZ policy has been applied (once per run, by whichever comes
// first: the first write, or the terminal half's first restore).
static volatile sig_atomic_t size_signal_settled;

void detail::ignore_file_size_signal()
{
	if (size_signal_settled)
		return;
	size_signal_settled = 1;
	// Only the default action is replaced: a handler the program installed
	// itself stays as it was installed (with its flags), and an inherited
	// SIG_IGN is already what we want.
	struct sigaction old = {};
	if (sigaction(SIGXFSZ, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
		return;
	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	sigaction(SIGXFSZ, &ignore, nullptr);
}

const char *getenv(const char *name)
{
	return ::getenv(name);
}

void arguments(int argc, char **argv)
{
	for (int i = 1; i < argc; i++)
		for (char *c = argv[i]; *c; c++)
			if (*c == '\r' || *c == '\n' || *c == 0x1A)
				*c = ' ';
}

// Standard output's own buffer, written with write(2) only, so that the
// restore that runs before a fatal signal is re-raised can still write out
// what it holds (stdio's buffer is not safe to flush from a handler).
static struct {
	bool settled;                 // the first print has chosen the mode
	bool direct;                  // a terminal (or no flush at exit): each print goes out at once
	char block[512];              // otherwise 512-byte blocks, as before
	volatile sig_atomic_t start;  // block[start, used) is still to be written
	volatile sig_atomic_t used;
} out;

// Writes block[start, used) and empties the block; async-signal-safe. A
// failed write drops what is left, as a full disk would.
void flush_stdout()
{
	while (out.start < out.used) {
		ssize_t w = ::write(STDOUT_FILENO, out.block + out.start, size_t(out.used - out.start));
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		out.start = out.start + sig_atomic_t(w);
	}
	out.used = 0;
	out.start = 0;
}

// Settled at the first print: unbuffered on a terminal so it stays in step
// with console output, 512-byte blocks otherwise. Where the flush at exit
// cannot be registered with atexit(3), unbuffered too, so that no block is
// left behind at the end.
static void settle_stdout()
{
	if (out.settled)
		return;
	out.settled = true;
	out.direct = ::isatty(STDOUT_FILENO) || std::atexit(flush_stdout) != 0;
}

static void put_out(const char *s, size_t n)
{
	if (out.direct) {
		dos::write(STDOUT, s, unsigned(n));
		return;
	}
	while (n > 0) {
		size_t room = sizeof out.block - size_t(out.used);
		size_t k = n < room ? n : room;
		memcpy(out.block + out.used, s, k);
		out.used = out.used + sig_atomic_t(k);  // only now may a handler write them
		s += k;
		n -= k;
		if (size_t(out.used) == sizeof out.block)
			flush_stdout();
	}
}

int printf(const char *fmt, ...)
{
	settle_stdout();
	detail::ignore_file_size_signal();
	char small[256];
	size_t n;
	va_list ap;
	va_start(ap, fmt);
	char *text = detail::format_whole(small, sizeof small, &n, fmt, ap);
	va_end(ap);
	if (text == nullptr)
		return -1;
	put_out(text, n);
	detail::free_whole(text, small);
	return int(n);
}

int eprintf(const char *fmt, ...)
{
	// One write(2), so the line stays whole beside other writers.
	char line[1024];
	size_t n;
	va_list ap;
	va_start(ap, fmt);
	char *text = detail::format_whole(line, sizeof line, &n, fmt, ap);
	va_end(ap);
	if (text == nullptr)
		return -1;
	int r = dos::write(STDERR, text, unsigned(n));
	detail::free_whole(text, line);
	return r;
}

void exit(int code)
{
	flush_stdout();
	std::exit(code & 0xFF);
}

int fork_child(int (*body)(void *), void *arg)
{
	// What waits in the buffer is this one's: the child must not write it again.
	flush_stdout();
	pid_t pid = fork();
	if (pid == 0) {
		detail::forget_writes();  // the parent's to look at
		// A child writes into a pipe as DOS writes into the file between two
		// commands: a reader that has ended is ERROR_BROKEN_PIPE from write(),
		// never SIGPIPE ending the child before it has done its work.
		signal(SIGPIPE, SIG_IGN);
		int code = body(arg);
		detail::settle_writes();  // what this child wrote beside another's open
		_exit(code);
	}
	return pid < 0 ? -1 : int(pid);
}

int wait_child(int id)
{
	int status;
	pid_t r;
	do
		r = waitpid(pid_t(id), &status, 0);
	while (r < 0 && errno == EINTR);
	if (r < 0 || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

int16_t atoi(const char *s)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool neg = false;
	if (*s == '+' || *s == '-')
		neg = (*s++ == '-');
	uint16_t v = 0;  // wraps as the 16-bit conversion does
	for (; *s >= '0' && *s <= '9'; s++)
		v = uint16_t(v * 10u + unsigned(*s - '0'));
	if (neg)
		v = uint16_t(0u - v);
	return int16_t(v);
}

char toupper(char c)
{
	return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

}  // namespace dos
