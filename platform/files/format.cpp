// format.cpp: the one formatter: printf-style text into a bounded buffer, which every message, line and service text goes through.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

int vformat(char *buf, size_t size, const char *fmt, va_list ap)
{
	int n = vsnprintf(buf, size, fmt, ap);
	if (n < 0 && size > 0)
		buf[0] = '\0';  // what vsnprintf left on a failure is no text
	return n;
}

int format(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vformat(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

char *detail::format_whole(char *local, size_t size, size_t *len, const char *fmt, va_list ap)
{
	va_list again;
	va_copy(again, ap);
	int n = vformat(local, size, fmt, ap);
	char *text = local;
	if (n >= 0 && size_t(n) >= size) {
		// Longer than the caller's piece: formatted again into room of its size.
		text = static_cast<char *>(malloc(size_t(n) + 1));
		if (text != nullptr)
			vformat(text, size_t(n) + 1, fmt, again);
	}
	va_end(again);
	if (n < 0)
		return nullptr;
	*len = size_t(n);
	return text;
}

void detail::free_whole(char *text, const char *local)
{
	if (text != local)
		free(text);
}

}  // namespace dos
