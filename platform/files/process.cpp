// process.cpp: environment, standard output and exit, with DOS meanings.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

namespace {

// Settles standard output before its first use: unbuffered on a terminal so
// it stays in step with console output, 512-byte blocks otherwise. SIGXFSZ is
// ignored so a write past the file-size limit fails with a short count
// instead of killing the program halfway through an append.
char stdout_block[512];  // a buffer of our own spares the allocator's start-up
struct Startup {
	Startup()
	{
		if (isatty(STDOUT_FILENO))
			setvbuf(stdout, nullptr, _IONBF, 0);
		else
			setvbuf(stdout, stdout_block, _IOFBF, sizeof stdout_block);
		std::signal(SIGXFSZ, SIG_IGN);
		std::atexit(detail::close_all_streams);
	}
};
const Startup startup;

}  // namespace

const char *getenv(const char *name)
{
	return ::getenv(name);
}

int printf(const char *fmt, ...)
{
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

}  // namespace dos
