/* note_floor.c: the least a C program can do for one note: logscrib's bytes, messages and exit codes, for Linux paths. */
/*
 * What it does is what one note must do and no more: the configuration read
 * up to line 30 in one block, the local time through glibc (its own time-zone
 * code, as the note writer uses it), the log opened once, the share locks on
 * that one descriptor, one append, close. libc stays dynamic, as it is for
 * the note writer. Paths are Linux paths taken as written: no drive letters,
 * no backslashes, no case-insensitive search. Like the note writer it asks
 * the kernel whether another process has the log open for writing (a read
 * lease on a read-only descriptor, before its own), lets its share locks go
 * and holds a write lease from its checks to its append where one is
 * granted; where another process has the log open (a reader) it appends,
 * closes, and looks at the note again under a read lease, sending it again
 * when it was written over. It sets the archive bit a stored attribute
 * lacks, reads DOSBox-X's side file, and retries a sharing conflict for
 * about a second.
 *
 * Built with -DFLOOR_SHARE_BYTE=1 it also tests the emulated DOS host's
 * byte at 2^32 (never taking it), for platforms that do;
 * bench/logscrib_bench finds out which way the note writer is built and
 * builds this to match.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#ifndef FLOOR_SHARE_BYTE
#define FLOOR_SHARE_BYTE 0
#endif

enum { VALUE_MAX = 84, NODE_MAX = 4, LINE_MAX_TEXT = 79, ENTRY = 64, WIDE = 56, NARROW = 44 };
/* The stored attribute's forms are a few dozen bytes; a longer value is none. */
enum { DOSATTRIB_MAX = 256 };

/* Share-mode bytes far beyond any data: +1 access-write, +3 deny-write. */
static const off_t SHARE_BASE = (off_t)1 << 62;
static const off_t SHARE_BYTE = (off_t)1 << 32;
enum { ACCESS_WRITE = 1, DENY_WRITE = 3 };

/* DOS attribute bits as the host's neighbours keep them. */
enum { ATTR_RDONLY = 0x01, ATTR_HIDDEN = 0x02, ATTR_SYSTEM = 0x04 };

static const char STARS[] = "**************************************************************\r\n";

/* Up to three texts as one message on standard output, in one write. */
static void say(const char *a, const char *b, const char *c)
{
	const char *part[3] = {a, b, c};
	char out[256];
	size_t n = 0;
	for (int i = 0; i < 3 && part[i]; i++) {
		size_t len = strlen(part[i]);
		if (len > sizeof out - n)
			len = sizeof out - n;
		memcpy(out + n, part[i], len);
		n += len;
	}
	for (size_t done = 0; done < n;) {
		ssize_t w = write(1, out + done, n - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		done += (size_t)w;
	}
}

static void refuse(const char *a, const char *b, const char *c, int code)
{
	say(a, b, c);
	exit(code);
}

/* An environment value into buf; one that does not fit is refused, never cut. */
static void copy_env(const char *name, char *buf, size_t size, const char *too_long)
{
	const char *v = getenv(name);
	size_t len = v ? strlen(v) : 0;
	if (len >= size)
		refuse(too_long, "\n", NULL, 1);
	memcpy(buf, v ? v : "", len + 1);
}

/* The number after "/NODE:" as the decimal conversion reads it, -999..9999. */
static void node_number(const char *s, char *out, size_t size)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	int neg = (*s == '-');
	if (*s == '+' || *s == '-')
		s++;
	long v = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		if ((v = v * 10 + (*s - '0')) > 9999)
			break;
	if (neg)
		v = -v;
	if (v > 9999 || v < -999)
		refuse("Node number in PCB is longer than 4 characters\n", NULL, NULL, 1);
	char digits[8];
	size_t n = 0;
	unsigned long u = (unsigned long)(v < 0 ? -v : v);
	do
		digits[n++] = (char)('0' + u % 10);
	while ((u /= 10) != 0);
	size_t k = 0;
	if (v < 0)
		out[k++] = '-';
	while (n > 0 && k < size - 1)
		out[k++] = digits[--n];
	out[k] = '\0';
}

static void node_text(char *node, size_t size)
{
	char pcb[VALUE_MAX + 1];
	copy_env("PCB", pcb, sizeof pcb, "PCB is longer than 84 characters");
	const char *opt = strstr(pcb, "/NODE:");
	if (opt)
		node_number(opt + 6, node, size);
	else
		copy_env("PCBNODE", node, size, "PCBNODE is longer than 4 characters");
}

/* NUL, with or without an extension, names the null device in any directory. */
static const char *linux_name(const char *path)
{
	const char *last = strrchr(path, '/');
	last = last ? last + 1 : path;
	if ((last[0] | 0x20) == 'n' && (last[1] | 0x20) == 'u' && (last[2] | 0x20) == 'l' &&
	    (last[3] == '\0' || last[3] == '.'))
		return "/dev/null";
	return path;
}

/* Line 30 as the text stream gives it: CRs dropped, ^Z the end of the data,
 * the line whole or not at all. Fewer lines give the last one. */
struct lines {
	int begun, ended, fits;
	size_t len;
};

/* True once nothing later in the file can change the result. */
static int scan_block(struct lines *l, const unsigned char *p, size_t n, char *s)
{
	for (size_t i = 0; i < n; i++) {
		unsigned char c = p[i];
		if (c == '\r')
			continue;
		if (c == 0x1A) /* ^Z */
			return 1;
		if (l->ended) {
			l->begun++;
			l->ended = 0;
			l->fits = 1;
			l->len = 0;
			s[0] = '\0';
		}
		if (c == '\n') {
			l->ended = 1;
			if (l->begun == 30)
				return 1;
		} else if (l->len == LINE_MAX_TEXT) {
			l->fits = 0;
			if (l->begun == 30)
				return 1;
		} else {
			s[l->len++] = (char)c;
			s[l->len] = '\0';
		}
	}
	return 0;
}

/* A regular file or a character device, opened without waiting on a FIFO. */
static int open_config(const char *name)
{
	int fd;
	do
		fd = open(linux_name(name), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	while (fd < 0 && errno == EINTR);
	struct stat st;
	if (fd >= 0 && (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) ||
	                (S_ISCHR(st.st_mode) && fcntl(fd, F_SETFL, O_RDONLY) != 0))) {
		close(fd);
		fd = -1;
	}
	if (fd < 0)
		refuse("\a\n\n", name, " file is not available!\n\n", 1);
	return fd;
}

static void line_30(const char *name, char *s)
{
	int fd = open_config(name);
	unsigned char block[4096];
	struct lines l = {0, 1, 1, 0};
	int over = 0;
	s[0] = '\0';
	while (!over) {
		ssize_t n = read(fd, block, sizeof block);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		over = scan_block(&l, block, (size_t)n, s);
	}
	close(fd);
	if (!l.fits)
		refuse("Line 30 of ", name, " is longer than 79 characters\n", 1);
}

static void stamp(char *rec)
{
	time_t now = time(NULL);
	struct tm tm;
	int f[5] = {0, 0, 0, 0, 0}; /* a clock that cannot be read gives zeros */
	if (localtime_r(&now, &tm) != NULL) {
		f[0] = tm.tm_mon + 1;
		f[1] = tm.tm_mday;
		f[2] = (tm.tm_year + 1900) % 100;
		f[3] = tm.tm_hour;
		f[4] = tm.tm_min;
	}
	static const char shape[] = "00-00-00 (00:00)  ";
	memcpy(rec, shape, sizeof shape - 1);
	static const int at[5] = {0, 3, 6, 10, 13};
	for (int i = 0; i < 5; i++) {
		rec[at[i]] = (char)('0' + f[i] / 10 % 10);
		rec[at[i] + 1] = (char)('0' + f[i] % 10);
	}
}

static int is_flag(const char *a)
{
	return a[0] == '/' && (a[1] == 'B' || a[1] == 'E' || a[1] == 'T') && a[2] == '\0';
}

/* The entry: date and time (or six blanks with /T), the words each followed
 * by one blank, blanks to the end, CR LF. */
static void entry(int argc, char **argv, int text_only, char *rec)
{
	memset(rec, ' ', ENTRY - 2);
	rec[ENTRY - 2] = '\r';
	rec[ENTRY - 1] = '\n';
	if (!text_only)
		stamp(rec);
	char *text = rec + (text_only ? ENTRY - 2 - WIDE : ENTRY - 2 - NARROW);
	size_t room = text_only ? WIDE : NARROW, n = 0;
	for (int i = 1; i < argc && n < room; i++) {
		if (is_flag(argv[i]))
			continue;
		size_t len = strlen(argv[i]);
		if (len > room - n)
			len = room - n;
		memcpy(text + n, argv[i], len);
		n += len;
		if (n < room)
			n++; /* the blank after the word is already there */
	}
}

static uint32_t le32(const unsigned char *p)
{
	return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int hex_digit(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c |= 0x20; /* lower case */
	return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

/* The text 0x<hex>, up to eight digits, the whole value or with one NUL. */
static int text_attributes(const unsigned char *v, size_t n, uint32_t *attr)
{
	if (n > 0 && v[n - 1] == '\0')
		n--;
	if (n < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X'))
		return 0;
	uint32_t a = 0;
	for (size_t i = 2; i < n; i++) {
		int d = hex_digit(v[i]);
		if (d < 0 || a > 0x0FFFFFFF)
			return 0;
		a = a << 4 | (uint32_t)d;
	}
	*attr = a;
	return 1;
}

/* user.DOSATTRIB as the neighbours write it: that text, or the binary
 * record (an empty text, the version 3 to 5 twice, the valid flags at byte
 * 8, the attribute at 12). n is -1 when there is none. */
static unsigned attributes(const unsigned char *v, ssize_t n)
{
	uint32_t a = 0;
	if (n < 0 || n > DOSATTRIB_MAX || text_attributes(v, (size_t)n, &a))
		return a;
	if (n < 16 || v[0] != 0 || v[4] != v[2] || v[5] != v[3])
		return 0;
	unsigned version = v[2] | (unsigned)v[3] << 8;
	if (version >= 3 && version <= 5 && (le32(v + 8) & 1))
		return le32(v + 12);
	return 0;
}

static int hidden_name(const char *path)
{
	const char *last = strrchr(path, '/');
	return (last ? last[1] : path[0]) == '.';
}

/* Whether the directory search would find path as an ordinary file: rare
 * paths only (an open that failed), so asked by name. */
static int found_by_name(const char *path, unsigned *attr)
{
	struct stat st;
	unsigned char v[DOSATTRIB_MAX];
	if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
		return 0;
	*attr = attributes(v, getxattr(path, "user.DOSATTRIB", v, sizeof v));
	if ((st.st_mode & 0222) == 0)
		*attr |= ATTR_RDONLY;
	return !(*attr & (ATTR_HIDDEN | ATTR_SYSTEM));
}

static struct flock byte_lock(short type, off_t at)
{
	struct flock fl;
	memset(&fl, 0, sizeof fl);
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	fl.l_start = at;
	fl.l_len = 1;
	return fl;
}

static int held_by_other(int fd, off_t at)
{
	struct flock fl = byte_lock(F_WRLCK, at);
	return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

static int keeps_no_locks(int err)
{
	return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP;
}

/* Open for writing, deny write: our access-write and deny-write bytes, then
 * no one else's deny-write or access-write. No locks on the filesystem
 * means no enforcement, as under DOS without SHARE. */
static int share(int fd)
{
	struct flock aw = byte_lock(F_RDLCK, SHARE_BASE + ACCESS_WRITE);
	struct flock dw = byte_lock(F_RDLCK, SHARE_BASE + DENY_WRITE);
	if (fcntl(fd, F_OFD_SETLK, &aw) != 0 || fcntl(fd, F_OFD_SETLK, &dw) != 0)
		return keeps_no_locks(errno);
	return !held_by_other(fd, SHARE_BASE + DENY_WRITE) && !held_by_other(fd, SHARE_BASE + ACCESS_WRITE);
}

/* Our access-write and deny-write bytes taken again, once the lease is gone. */
static void share_again(int fd)
{
	struct flock aw = byte_lock(F_RDLCK, SHARE_BASE + ACCESS_WRITE);
	struct flock dw = byte_lock(F_RDLCK, SHARE_BASE + DENY_WRITE);
	fcntl(fd, F_OFD_SETLK, &aw);
	fcntl(fd, F_OFD_SETLK, &dw);
}

static void write_failed(const char *caller, int code)
{
	refuse("\nError attempting to write ", caller, "\a\n", code);
}

static void not_found(void)
{
	refuse("caller file does not exist!", NULL, NULL, 1);
}

/* A lease's break is told by SIGURG, ignored by default, not by SIGIO,
 * which would end us. */
static int leased(int fd, int type)
{
	return fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, type) == 0;
}

/* DOSBox-X's side file beside the log: its length is the bits (1 archive
 * differs, 2 hidden, 4 system); -1 without one. */
static int side_bits(const char *path, char *side, size_t size)
{
	const char *last = strrchr(path, '/');
	size_t dir = last ? (size_t)(last + 1 - path) : 0, n = strlen(path + dir);
	static const char prefix[] = ".DBLOCALFILE_ATR_";
	struct stat st;
	if (dir + sizeof prefix + n > size)
		return -1;
	memcpy(side, path, dir);
	memcpy(side + dir, prefix, sizeof prefix - 1);
	memcpy(side + dir + sizeof prefix - 1, path + dir, n + 1);
	if (stat(side, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 7)
		return -1;
	return (int)st.st_size;
}

/* The archive bit where the stored attribute lacks it, in its own form. */
static void archive(int fd, const unsigned char *v, ssize_t n, unsigned attr, int side, const char *path)
{
	uint32_t text;
	unsigned version = n >= 16 ? (v[2] | (unsigned)v[3] << 8) : 0;
	int record = n >= 16 && n <= DOSATTRIB_MAX && v[0] == 0 && version >= 3 && version <= 5 && v[4] == v[2] &&
	             v[5] == v[3] && (le32(v + 8) & 1);
	if (attr & 0x20)
		;
	else if (n >= 3 && n <= DOSATTRIB_MAX && text_attributes(v, (size_t)n, &text)) {
		unsigned char out[16];
		size_t m = 0, k = 0;
		char digits[8];
		unsigned a = attr | 0x20;
		do
			digits[k++] = "0123456789abcdef"[a & 0xF];
		while ((a >>= 4) != 0);
		out[m++] = '0';
		out[m++] = v[1];
		while (k > 0)
			out[m++] = (unsigned char)digits[--k];
		if (v[n - 1] == '\0')
			out[m++] = '\0';
		fsetxattr(fd, "user.DOSATTRIB", out, m, XATTR_REPLACE);
	} else if (record) {
		unsigned char rec[DOSATTRIB_MAX];
		memcpy(rec, v, (size_t)n);
		rec[12] |= 0x20;
		fsetxattr(fd, "user.DOSATTRIB", rec, (size_t)n, XATTR_REPLACE);
	}
	if (side >= 0 && (side & 1))
		truncate(path, side & ~1);
}

enum { OPENED, CONFLICT };

/* What one open left for the append: the write lease held on the log, or a
 * read-only descriptor for the look at the note after the close (another
 * process had the log open), and why no lease could be had at all. */
static struct {
	int leased, keep, unguarded;
} log_state = {0, -1, 0};

static void share_bytes_go(int fd)
{
	struct flock fl = byte_lock(F_UNLCK, SHARE_BASE);
	fl.l_len = 4;
	fcntl(fd, F_OFD_SETLK, &fl);
}

/* The emulated DOS host's byte, tested and never taken: any holder there
 * refuses an open that writes. */
static int emulator_holds(int fd)
{
	return FLOOR_SHARE_BYTE && held_by_other(fd, SHARE_BYTE);
}

/* One try at the log: the probe's tests before our descriptor (which would
 * refuse the read lease), the share locks and the emulator's byte on our
 * descriptor, the share locks let go, then the write lease; refused because
 * another process has the log open, the share locks again and a read-only
 * descriptor kept for the look after the close. */
static int try_open(const char *caller, const char *linux_path, int *out)
{
	int probe = open(linux_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (probe < 0) {
		if (errno == EWOULDBLOCK)
			return CONFLICT;
		unsigned attr = 0;
		if (!found_by_name(linux_path, &attr))
			not_found();
		write_failed(caller, 1);
	}
	struct stat st, pst;
	if (fstat(probe, &pst) != 0 || !S_ISREG(pst.st_mode))
		not_found();
	int writer = emulator_holds(probe);
	if (!writer && leased(probe, F_RDLCK))
		fcntl(probe, F_SETLEASE, F_UNLCK);
	else
		writer = writer || errno == EAGAIN;
	close(probe);
	if (writer)
		return CONFLICT;
	int fd = open(linux_path, O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
	if (fd < 0) {
		if (errno == EWOULDBLOCK)
			return CONFLICT;
		write_failed(caller, 1);
	}
	unsigned char v[DOSATTRIB_MAX];
	char side[PATH_MAX];
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
		not_found();
	if (pst.st_ino != st.st_ino || pst.st_dev != st.st_dev) {
		close(fd);
		return CONFLICT;
	}
	ssize_t n = fgetxattr(fd, "user.DOSATTRIB", v, sizeof v);
	unsigned attr = attributes(v, n);
	int bits = side_bits(linux_path, side, sizeof side);
	if ((attr & (ATTR_HIDDEN | ATTR_SYSTEM)) || (bits > 0 && (bits & 6)))
		not_found();
	if ((st.st_mode & 0222) == 0 || (attr & ATTR_RDONLY))
		write_failed(caller, 1);
	if (!share(fd) || emulator_holds(fd)) {
		close(fd);
		return CONFLICT;
	}
	share_bytes_go(fd);
	log_state.leased = leased(fd, F_WRLCK);
	if (!log_state.leased) {
		int why = errno;
		if (!share(fd)) {
			close(fd);
			return CONFLICT;
		}
		if (why != EAGAIN)
			log_state.unguarded = why;
		else {
			int keep = open(linux_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
			struct stat kst;
			if (keep < 0 || fstat(keep, &kst) != 0 || kst.st_ino != st.st_ino || kst.st_dev != st.st_dev) {
				if (keep >= 0)
					close(keep);
				close(fd);
				return CONFLICT;
			}
			log_state.keep = keep;
		}
	}
	archive(fd, v, n, attr, bits, side);
	*out = fd;
	return OPENED;
}

/* Sleeps pause and a little more, apart from process to process: the time slept. */
static long nap_apart(long pause)
{
	long ns = pause + (long)(getpid() % 7) * 100000L;
	struct timespec t = {0, ns};
	while (nanosleep(&t, &t) != 0 && errno == EINTR)
		;
	return ns;
}

/* The log, opened once for appending: one descriptor carries data and
 * locks, so it is opened for reading too (a log we may not read is refused
 * by the note writer as well). A sharing conflict is retried for about a
 * second of short sleeps. */
static int open_log(const char *caller)
{
	const char *linux_path = linux_name(caller);
	if (hidden_name(linux_path) || linux_path != caller)
		not_found();
	/* The directory search's look at the log first, as the note writer's
	 * "caller file does not exist!" takes it: an ordinary file by name,
	 * its stored attribute and DOSBox-X's side file. */
	unsigned attr = 0;
	char side[PATH_MAX];
	int bits = side_bits(linux_path, side, sizeof side);
	if (!found_by_name(linux_path, &attr) || (bits > 0 && (bits & 6)))
		not_found();
	int fd;
	long slept = 0;
	for (long pause = 1000000L; try_open(caller, linux_path, &fd) != OPENED;
	     pause = pause < 8000000L ? pause * 2 : pause) {
		if (slept >= 1000000000L)
			write_failed(caller, 1);
		slept += nap_apart(pause);
	}
	return fd;
}

/* Once our descriptor for writing is closed: under a read lease (no one can
 * write the log) the note must be whole where it went, else it goes out
 * again; the lease waits for other writers as a conflict does. */
static int look_again(const char *linux_path, const char *out, size_t n, off_t start)
{
	long slept = 0;
	int again = 0;
	for (long pause = 1000000L;; pause = pause < 8000000L ? pause * 2 : pause) {
		if (leased(log_state.keep, F_RDLCK)) {
			char now[3 * ENTRY];
			ssize_t r = pread(log_state.keep, now, n, start);
			int whole = r == (ssize_t)n && memcmp(now, out, n) == 0;
			fcntl(log_state.keep, F_SETLEASE, F_UNLCK);
			if (whole)
				return 0;
			int fd =
				again++ < 16 ? open(linux_path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK) : -1;
			if (fd < 0 && (again > 16 || errno != EWOULDBLOCK))
				return -1;
			if (fd >= 0) {
				/* Sent again under a write lease where one can be had (our
				 * read-only descriptor closed first): nothing to look at then. */
				close(log_state.keep);
				int alone = leased(fd, F_WRLCK);
				ssize_t w = write(fd, out, n);
				if (alone)
					fcntl(fd, F_SETLEASE, F_UNLCK);
				log_state.keep = alone ? -1 : open(linux_path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
				start = lseek(fd, 0, SEEK_CUR) - (off_t)n;
				close(fd);
				if (w != (ssize_t)n || (!alone && log_state.keep < 0))
					return -1;
				if (alone)
					return 0;
				continue;
			}
		} else if (errno != EAGAIN) {
			return -1;
		}
		if (slept >= 1000000000L)
			return -1;
		slept += nap_apart(pause);
	}
}

/* The rare path: a short append is finished, and cut off again if it cannot
 * be, while the file still ends with our bytes. */
static int finish(int fd, const char *p, size_t n, ssize_t w)
{
	if (w <= 0)
		return -1;
	off_t end = lseek(fd, 0, SEEK_CUR);
	off_t start = end - w;
	size_t done = (size_t)w;
	int together = end >= 0;
	while (done < n && together) {
		w = write(fd, p + done, n - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		off_t at = lseek(fd, 0, SEEK_CUR);
		together = at >= 0 && at - w == end;
		end = at;
		done += (size_t)w;
	}
	if (done == n && together)
		return 0;
	struct stat st;
	if (done > 0 && together && fstat(fd, &st) == 0 && st.st_size == end)
		while (ftruncate(fd, start) != 0 && errno == EINTR)
			;
	return -1;
}

static void append(const char *caller, const char *out, size_t n)
{
	int fd = open_log(caller);
	if (log_state.unguarded)
		dprintf(2, "%s: written without the neighbours' protection: %s\n", caller,
		        log_state.unguarded == EACCES ? "not the log's owner, and no CAP_LEASE"
		                                      : "the filesystem grants no leases");
	ssize_t w;
	do
		w = write(fd, out, n);
	while (w < 0 && errno == EINTR);
	if (log_state.leased) {
		fcntl(fd, F_SETLEASE, F_UNLCK); /* our bytes are in: openers need not wait */
		share_again(fd);                /* and our share bytes again */
	}
	off_t start = log_state.keep >= 0 && w == (ssize_t)n ? lseek(fd, 0, SEEK_CUR) - (off_t)n : -1;
	if (w != (ssize_t)n && finish(fd, out, n, w) != 0) {
		close(fd);
		write_failed(caller, 255);
	}
	if (close(fd) != 0)
		exit(255);
	if (log_state.keep >= 0) {
		int ok = start < 0 || look_again(linux_name(caller), out, n, start) == 0;
		if (log_state.keep >= 0)
			close(log_state.keep);
		if (!ok)
			exit(255);
	}
}

int main(int argc, char **argv)
{
	char pcbdat[VALUE_MAX + 1], node[NODE_MAX + 1], caller[VALUE_MAX + 1];
	/* A write past the file-size limit fails short instead of killing us. */
	signal(SIGXFSZ, SIG_IGN);
	copy_env("PCBDAT", pcbdat, sizeof pcbdat, "PCBDAT is longer than 84 characters");
	node_text(node, sizeof node);
	if (pcbdat[0] == '\0')
		memcpy(pcbdat, "PCBOARD.DAT", sizeof "PCBOARD.DAT");
	line_30(pcbdat, caller);
	size_t len = strlen(caller);
	memcpy(caller + len, node, strlen(node) + 1);

	int before = 0, after = 0, text_only = 0;
	for (int i = 1; i < argc; i++) {
		before |= strcmp(argv[i], "/B") == 0;
		after |= strcmp(argv[i], "/E") == 0;
		text_only |= strcmp(argv[i], "/T") == 0;
	}
	char out[3 * ENTRY];
	size_t n = 0;
	if (before)
		memcpy(out, STARS, ENTRY), n += ENTRY;
	entry(argc, argv, text_only, out + n);
	n += ENTRY;
	if (after)
		memcpy(out + n, STARS, ENTRY), n += ENTRY;
	append(caller, out, n);
	return 0;
}
