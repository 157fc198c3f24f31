// process.cpp: environment, standard output, exit and child processes, with DOS meanings.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

static volatile sig_atomic_t size_signal_settled;

void detail::ignore_file_size_signal()
{
	if (size_signal_settled)
		return;
	size_signal_settled = 1;
	// A handler the program installed itself stays.
	void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
	if (was != SIG_DFL && was != SIG_IGN && was != SIG_ERR)
		signal(SIGXFSZ, was);
}

const char *getenv(const char *name)
{
	return ::getenv(name);
}

// Settled at the first print: unbuffered on a terminal so it stays in step
// with console output, 512-byte blocks otherwise.
static void settle_stdout()
{
	static bool settled;
	static char block[512];  // a buffer of our own spares the allocator's start-up
	if (settled)
		return;
	settled = true;
	if (::isatty(STDOUT_FILENO))
		setvbuf(stdout, nullptr, _IONBF, 0);
	else
		setvbuf(stdout, block, _IOFBF, sizeof block);
}

int printf(const char *fmt, ...)
{
	settle_stdout();
	detail::ignore_file_size_signal();
	va_list ap;
	va_start(ap, fmt);
	int n = std::vfprintf(stdout, fmt, ap);
	va_end(ap);
	return n;
}

void exit(int code)
{
	std::exit(code & 0xFF);
}

int fork_child(int (*body)(void *), void *arg)
{
	pid_t pid = fork();
	if (pid == 0)
		_exit(body(arg));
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
