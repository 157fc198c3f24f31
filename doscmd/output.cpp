// output.cpp: doscmd's standard output and its messages on standard error, through DOS handles.
#include <cstring>

#include "doscmd.h"
#include "platform/dos.h"

namespace doscmd {

// What standard output remembers between writes.
static struct {
	int first_failure;  // the extended error of the first write that fell short, 0 before any
} output;

void out(const char *s, size_t n)
{
	if (n > 0 && dos::write(dos::STDOUT, s, unsigned(n)) != int(n) && output.first_failure == 0)
		output.first_failure = dos::extended_error();
}

void out(const char *s)
{
	out(s, strlen(s));
}

int output_failure()
{
	return output.first_failure;
}

// Appends s to buf[size] at *n, as much as fits.
static void add(char *buf, size_t size, size_t *n, const char *s)
{
	size_t len = strlen(s);
	if (len > size - *n)
		len = size - *n;
	memcpy(buf + *n, s, len);
	*n += len;
}

void complain(const char *message, const char *detail)
{
	// One write, so the message stays whole beside other writers.
	char line[2 * TEXT_MAX];
	size_t n = 0;
	add(line, sizeof line - 1, &n, message);
	if (detail != nullptr) {
		add(line, sizeof line - 1, &n, " - ");
		add(line, sizeof line - 1, &n, detail);
	}
	line[n++] = '\n';
	dos::write(dos::STDERR, line, unsigned(n));
}

}  // namespace doscmd
