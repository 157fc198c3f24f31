// streams.cpp: DOS text streams: CR LF on disk, a line feed in memory, Ctrl-Z the end of the data.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// A stream open on the descriptor fd, with the block in hand: buf[pos,
// len) still to be taken when reading, buf[0, len) waiting to be written.
struct FILE {
	int fd;
	bool writing;
	bool device;  // a character device: a read waits DEVICE_QUIET_MS at most
	long taken;   // bytes read from the file so far, READ_LIMIT at most
	bool ended;   // a Ctrl-Z or the end of the file was reached
	bool failed;  // a read or write error
	int pos, len;
	unsigned char *buf;  // BLOCK bytes, from the heap while the stream is open
};

// A page: a host's configuration file up to the lines that matter comes in
// one read(2).
static const int BLOCK = 4096;

// What the stream service remembers between calls. DOS gives a program 20
// streams. As the DOS runtime did, a stream takes its buffer from the heap
// when it opens and gives it back when it closes: a table of 20 buffers
// would be 80 KiB of memory to map at every start, for the one or two
// streams a program opens. The first one open takes the one block kept
// here instead (mapped only once it is used), so that a program that reads
// one file never calls on the heap.
static struct {
	FILE table[20];
	bool in_use[20];
	bool closed_at_exit;  // close_all_streams is registered with atexit(3)
	bool block_taken;     // a stream has block
	unsigned char block[BLOCK];
} streams;

static unsigned char *take_block()
{
	if (streams.block_taken)
		return static_cast<unsigned char *>(malloc(BLOCK));
	streams.block_taken = true;
	return streams.block;
}

static void give_back(unsigned char *buf)
{
	if (buf == streams.block)
		streams.block_taken = false;
	else
		free(buf);
}

static const unsigned char CTRL_Z = 0x1A;

// A character device (a terminal nobody types on) that gives nothing for
// this long has nothing more to give: its data has ended without what the
// reader came for.
static const int DEVICE_QUIET_MS = 1000;
// What a configuration or drop file may hold before the line its reader
// wants: more is no such file (a device that never ends, /dev/zero), and
// reading it is a read error rather than a read for ever.
static const long READ_LIMIT = 4L << 20;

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
		*flags = O_WRONLY | O_CREAT | O_TRUNC;  // emptied once the open is allowed
	} else if (strcmp(mode, "a") == 0) {
		*flags = O_WRONLY | O_CREAT | O_APPEND;
	} else {
		return false;
	}
	return true;
}

// Clears O_NONBLOCK again on what is not a regular file (on which it changes
// nothing), so the stream itself waits as a file does.
static bool blocking_again(int fd, const struct stat &st, int flags)
{
	return S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Opens the file path names for reading, as written first (one lookup), the
// type checked on what was opened. Without waiting: a FIFO would hold the
// open until a writer comes, for ever if none does. -1 when it is no file
// for a stream.
static int open_for_reading(const char *path)
{
	char linux_path[PATH_MAX];
	int fd = detail::open_entry(path, O_RDONLY | O_NONBLOCK, linux_path, sizeof linux_path);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !streamable(st, false) || !blocking_again(fd, st, O_RDONLY)) {
		::close(fd);
		return -1;
	}
	return fd;
}

// Opens the file path names for writing, created when missing under the name
// a new file takes; never a directory or a read-only file, and without waiting
// for a FIFO's reader. A file that a DOS program in the emulator holds is
// refused before it is emptied or written: the program has it open, and one
// byte cannot tell whether it lets others write. Our own stream announces
// nothing there: it takes no share locks, as before. -1 when it cannot be.
static int open_for_writing(const char *path, int flags)
{
	char linux_path[PATH_MAX];
	int r = detail::resolve_path(path, linux_path, sizeof linux_path);
	if (r == detail::RESOLVE_FAILED)
		return -1;
	struct stat st;
	bool refused;
	int refuse = detail::REFUSE_DIRECTORY | detail::REFUSE_READ_ONLY;
	int fd = detail::open_checked(linux_path, (flags & ~O_TRUNC) | O_NONBLOCK, refuse, &st, &refused);
	if (fd < 0)
		return -1;
	bool file = S_ISREG(st.st_mode);
	if (!streamable(st, true) || !blocking_again(fd, st, flags) || (file && detail::emulator_holds(fd)) ||
	    (file && (flags & O_TRUNC) && detail::cut_to(fd, 0) != 0)) {
		::close(fd);
		return -1;
	}
	if (file)
		detail::mark_archived(fd, linux_path);  // DOS marks every file it writes
	return fd;
}

// What is still being written at the end is flushed and closed then, by
// atexit(3); false when it cannot be registered, and then no stream that
// writes is opened, since its last block would be lost.
static bool close_at_exit()
{
	if (!streams.closed_at_exit)
		streams.closed_at_exit = std::atexit(detail::close_all_streams) == 0;
	return streams.closed_at_exit;
}

FILE *fopen(const char *path, const char *mode)
{
	int flags;
	bool writing;
	if (!mode_flags(mode, &flags, &writing))
		return nullptr;
	int slot = 0;
	while (slot < 20 && streams.in_use[slot])
		slot++;
	if (slot == 20)
		return nullptr;
	// The buffer and the close at exit first: a file that "w" empties is
	// then sure to get its stream.
	FILE *f = &streams.table[slot];
	if (writing && !close_at_exit())
		return nullptr;
	f->buf = take_block();
	if (f->buf == nullptr)
		return nullptr;
	int fd = writing ? open_for_writing(path, flags) : open_for_reading(path);
	if (fd < 0) {
		give_back(f->buf);
		f->buf = nullptr;
		return nullptr;
	}
	struct stat st;
	f->fd = fd;
	f->writing = writing;
	f->device = !writing && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
	f->ended = f->failed = false;
	f->pos = f->len = 0;
	f->taken = 0;
	streams.in_use[slot] = true;
	return f;
}

// True when poll(2) finds the device with something to read (or at its
// end) within DEVICE_QUIET_MS.
static bool device_ready(int fd)
{
	struct pollfd p = {fd, POLLIN, 0};
	int r;
	do
		r = ::poll(&p, 1, DEVICE_QUIET_MS);
	while (r < 0 && errno == EINTR);
	return r > 0;
}

// Reads the next block with read(2) when the one in hand is used up; false
// at the end of the data or on an error.
static bool refill(FILE *f)
{
	while (f->pos == f->len) {
		if (f->ended || f->failed)
			return false;
		if (f->taken >= READ_LIMIT || (f->device && !device_ready(f->fd))) {
			f->failed = true;
			return false;
		}
		ssize_t n = ::read(f->fd, f->buf, BLOCK);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			f->failed = true;
		if (n == 0)
			f->ended = true;
		if (n <= 0)
			return false;
		f->pos = 0;
		f->len = int(n);
		f->taken += long(n);
	}
	return !f->ended && !f->failed;
}

// The next byte of the data, CRs dropped; -1 at the end (a Ctrl-Z ends it for
// good) or on an error.
static int next_byte(FILE *f)
{
	while (refill(f)) {
		unsigned char c = f->buf[f->pos++];
		if (c == '\r')
			continue;
		if (c == CTRL_Z) {
			f->ended = true;
			return -1;
		}
		return c;
	}
	return -1;
}

int fgetc(FILE *f)
{
	if (f == nullptr || f->writing)
		return -1;
	return next_byte(f);
}

// Copies from the block in hand into buf, up to room characters, through the
// first line feed: CRs dropped, a Ctrl-Z the end of the data. The count taken;
// *line_end set once the line feed is in. Text is copied as it comes; only a
// control character (CR, LF, Ctrl-Z or another) takes a second look.
static int take_run(FILE *f, char *buf, int room, bool *line_end)
{
	const unsigned char *p = f->buf + f->pos, *end = f->buf + f->len;
	if (end - p > room)
		end = p + room;  // never more than room characters, CRs or not
	char *out = buf;
	while (p < end) {
		unsigned char c = *p++;
		if (c > CTRL_Z) {
			*out++ = char(c);
			continue;
		}
		if (c == '\r')
			continue;
		if (c == CTRL_Z) {
			f->ended = true;
			break;
		}
		*out++ = char(c);
		if (c == '\n') {
			*line_end = true;
			break;
		}
	}
	f->pos = int(p - f->buf);
	return int(out - buf);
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
	bool line_end = false;
	while (i < n - 1 && !line_end && refill(f))
		i += take_run(f, buf + i, n - 1 - i, &line_end);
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
		if (f->len >= BLOCK - 1 && !flush(f))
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
	size_t n;
	va_list ap;
	va_start(ap, fmt);
	char *text = detail::format_whole(local, sizeof local, &n, fmt, ap);
	va_end(ap);
	if (text == nullptr)
		return -1;
	int r = put_text(f, text, n);
	detail::free_whole(text, local);
	return r;
}

int ferror(FILE *f)
{
	return f != nullptr && f->failed;
}

int fclose(FILE *f)
{
	if (f == nullptr)
		return -1;
	int slot = int(f - streams.table);
	if (slot < 0 || slot >= 20 || !streams.in_use[slot])
		return -1;
	bool ok = !f->writing || flush(f);
	ok = ::close(f->fd) == 0 && ok && !f->failed;
	give_back(f->buf);
	f->buf = nullptr;
	streams.in_use[slot] = false;
	return ok ? 0 : -1;
}

}  // namespace dos

namespace dos::detail {

void close_all_streams()
{
	for (int i = 0; i < 20; i++)
		if (streams.in_use[i])
			dos::fclose(&streams.table[i]);
}

}  // namespace dos::detail
