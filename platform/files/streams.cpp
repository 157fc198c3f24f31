// streams.cpp: DOS text streams: CR LF on disk, a line feed in memory, Ctrl-Z the end of the data.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

struct FILE {
	int fd;
	bool writing;
	bool ended;   // a Ctrl-Z or the end of the file was reached
	bool failed;  // a read or write error
	int pos, len;
	unsigned char buf[512];
};

// DOS gives a program 20 streams; nothing is allocated at run time.
static FILE streams[20];
static bool in_use[20];

static const unsigned char CTRL_Z = 0x1A;

static bool flush(FILE *f)
{
	bool ok = f->len == 0 || dos::write(f->fd, f->buf, unsigned(f->len)) == f->len;
	f->failed = f->failed || !ok;
	f->len = 0;
	return ok;
}

// Only a regular file or a character device is read as a text stream; a
// directory is never written as one.
static bool streamable(const struct stat &st, bool writing)
{
	if (writing)
		return !S_ISDIR(st.st_mode);
	return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
}

// The open flags of a stream mode; false for a mode that is none.
static bool mode_flags(const char *mode, int *flags, bool *writing)
{
	*writing = true;
	if (strcmp(mode, "r") == 0) {
		*flags = O_RDONLY;
		*writing = false;
	} else if (strcmp(mode, "w") == 0) {
		*flags = O_WRONLY | O_CREAT | O_TRUNC;
	} else if (strcmp(mode, "a") == 0) {
		*flags = O_WRONLY | O_CREAT | O_APPEND;
	} else {
		return false;
	}
	return true;
}

// Opens the host file for a stream without waiting: a FIFO would hold the
// open until a writer (or reader) comes, for ever if none does. The type is
// then checked on what was opened, and the stream itself waits as a file
// does. -1 when it is no file for a stream.
static int open_stream_file(const char *host, int flags, bool writing)
{
	struct stat st;
	bool refused;
	int refuse = detail::REFUSE_DIRECTORY | (writing ? detail::REFUSE_READ_ONLY : 0);
	int fd = detail::open_checked(host, flags | O_NONBLOCK, refuse, &st, &refused);
	if (fd < 0)
		return -1;
	int fl = fcntl(fd, F_GETFL);
	if (!streamable(st, writing) || fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

FILE *fopen(const char *path, const char *mode)
{
	int flags;
	bool writing;
	if (!mode_flags(mode, &flags, &writing))
		return nullptr;
	int slot = 0;
	while (slot < 20 && in_use[slot])
		slot++;
	if (slot == 20)
		return nullptr;
	char host[PATH_MAX];
	int r = detail::resolve_path(path, host, sizeof host);
	if (r == detail::RESOLVE_FAILED || (r == detail::RESOLVE_NEW && !writing))
		return nullptr;
	int fd = open_stream_file(host, flags, writing);
	if (fd < 0)
		return nullptr;
	// What is still open at the end is flushed and closed then.
	static bool closed_at_exit;
	if (!closed_at_exit) {
		closed_at_exit = true;
		std::atexit(detail::close_all_streams);
	}
	FILE *f = &streams[slot];
	*f = FILE{};
	f->fd = fd;
	f->writing = writing;
	in_use[slot] = true;
	return f;
}

// The next byte of the data, CRs dropped; -1 at the end (a Ctrl-Z ends it for
// good) or on an error.
static int next_byte(FILE *f)
{
	for (;;) {
		if (f->ended || f->failed)
			return -1;
		if (f->pos == f->len) {
			ssize_t n = ::read(f->fd, f->buf, sizeof f->buf);
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0)
				f->failed = true;
			if (n == 0)
				f->ended = true;
			if (n <= 0)
				return -1;
			f->pos = 0;
			f->len = int(n);
		}
		unsigned char c = f->buf[f->pos++];
		if (c == '\r')
			continue;
		if (c == CTRL_Z) {
			f->ended = true;
			return -1;
		}
		return c;
	}
}

int fgetc(FILE *f)
{
	if (f == nullptr || f->writing)
		return -1;
	return next_byte(f);
}

char *fgets(char *buf, int n, FILE *f)
{
	if (f == nullptr || f->writing || n <= 0)
		return nullptr;
	if (n == 1) {
		buf[0] = '\0';
		return buf;
	}
	int i = 0;
	while (i < n - 1) {
		int c = next_byte(f);
		if (c < 0)
			break;
		buf[i++] = char(c);
		if (c == '\n')
			break;
	}
	if (i == 0 || f->failed)
		return nullptr;
	buf[i] = '\0';
	return buf;
}

static int put_text(FILE *f, const char *s, size_t n)
{
	if (f == nullptr || !f->writing)
		return -1;
	for (size_t i = 0; i < n; i++) {
		if (f->len >= int(sizeof f->buf) - 1 && !flush(f))
			return -1;
		if (s[i] == '\n')
			f->buf[f->len++] = '\r';
		f->buf[f->len++] = (unsigned char)s[i];
	}
	return f->failed ? -1 : int(n);
}

int fputs(const char *s, FILE *f)
{
	return put_text(f, s, strlen(s)) < 0 ? -1 : 0;
}

int fprintf(FILE *f, const char *fmt, ...)
{
	char local[1024];
	va_list ap, again;
	va_start(ap, fmt);
	va_copy(again, ap);
	int n = vsnprintf(local, sizeof local, fmt, ap);
	va_end(ap);
	int r = -1;
	if (n >= 0 && size_t(n) < sizeof local) {
		r = put_text(f, local, size_t(n));
	} else if (n >= 0) {
		char *big = static_cast<char *>(malloc(size_t(n) + 1));
		if (big != nullptr) {
			vsnprintf(big, size_t(n) + 1, fmt, again);
			r = put_text(f, big, size_t(n));
			free(big);
		}
	}
	va_end(again);
	return r;
}

int fclose(FILE *f)
{
	if (f == nullptr)
		return -1;
	int slot = int(f - streams);
	if (slot < 0 || slot >= 20 || !in_use[slot])
		return -1;
	bool ok = !f->writing || flush(f);
	ok = ::close(f->fd) == 0 && ok && !f->failed;
	in_use[slot] = false;
	return ok ? 0 : -1;
}

}  // namespace dos

namespace dos::detail {

void close_all_streams()
{
	for (int i = 0; i < 20; i++)
		if (in_use[i])
			dos::fclose(&streams[i]);
}

}  // namespace dos::detail
