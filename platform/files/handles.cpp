// handles.cpp: DOS handle files, with share modes kept as open-file-description locks.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// Share-mode bytes, far beyond any data so they never cover a real record:
// access-read, access-write, deny-read, deny-write. Any cooperating program
// that takes the same bytes takes part.
static const off_t SHARE_BASE = off_t(1) << 62;
enum { ACCESS_READ, ACCESS_WRITE, DENY_READ, DENY_WRITE };

// Where a DOS emulator keeps the sharing of the DOS programs inside it: one
// POSIX lock on this byte, a read lock denying writing, a write lock denying
// reading. POSIX and open-file-description locks conflict, so the programs
// in the emulator and ours shut each other out.
static const off_t EMU_SHARE_BYTE = off_t(1) << 32;

namespace {

// What the platform keeps of a handle that _open gave. One descriptor
// carries the data and the share locks (a read lock needs it open for
// reading, so a handle that writes has it open for both); DOS's access is
// kept here, so a handle opened only for writing still cannot be read.
struct Handle {
	int fd = -1;
	bool write_only = false;
	bool append = false;
};

// The write lease an open took, until the first write on its descriptor
// lets it go: from then on an opener finds our bytes in the file, and
// readers need not wait for our close. Any open of the file in this process
// would wait on it too (until fs.lease-break-time), so the next open of ours
// lets it go first. The open let its share bytes go before it took the
// lease; they are taken again when the lease goes.
struct Lease {
	volatile sig_atomic_t pending = 0;  // a lease is held on the descriptor fd
	int fd = -1;
	bool bytes[4] = {};  // the share bytes to take again, by their index
};

// What a writer that denies writing wrote without its write lease, because
// another process had the file open (a reader, or a writer that opened
// after our test), to be looked at once the last of its descriptors is
// closed: under a read lease on a read-only descriptor, granted only while
// no one can write the file, the bytes must be whole where they went, or
// they go out once more.
struct Unverified {
	bool active = false;            // a writer is watched (in this process: a child forgets it)
	int fds[4] = {-1, -1, -1, -1};  // our descriptors for writing it (copies too)
	int keep = -1;                  // the file, read-only
	off_t start = -1, end = -1;     // where the bytes went
	bool kept = true;               // each piece followed the last, and all fit in room.bytes
};

// The room for what a watched writer wrote (a note, a redirected ECHO),
// apart from the handles' state so that it is never written at start-up.
static struct {
	char bytes[1024];
} room;

}  // namespace

// What the handle service remembers between calls.
static struct {
	Handle table[20];             // DOS gives a program 20 handles; the table follows
	Lease lease;                  // at most one write lease at a time: the last open's
	Unverified watch;             // at most one such writer at a time: the last open's
	int unguarded = 0;            // why the last such open could have no lease (errno), or 0
	bool settle_at_exit = false;  // settle_all_at_exit is registered with atexit(3)
} handles;

static Handle *handle_of(int fd)
{
	for (Handle &h : handles.table)
		if (h.fd == fd && fd >= 0)
			return &h;
	return nullptr;
}

static struct flock lock_at(short type, off_t at)
{
	struct flock fl {};
	fl.l_type = type;
	fl.l_whence = SEEK_SET;
	fl.l_start = at;
	fl.l_len = 1;
	return fl;
}

static struct flock share_byte(short type, int byte)
{
	return lock_at(type, SHARE_BASE + byte);
}

// The share bytes the leased open let go, on its descriptor again.
static void take_share_bytes_again(int fd)
{
	for (int b = 0; b < 4; b++)
		if (handles.lease.bytes[b]) {
			struct flock fl = share_byte(F_RDLCK, b);
			fcntl(fd, F_OFD_SETLK, &fl);
		}
}

// Lets the lease go after a write on handle, when it is the one that holds
// it: F_SETLEASE with F_UNLCK fails on a descriptor without a lease (a
// copy of the handle, as doscmd's redirection writes through, holds it too).
static void after_first_write(int handle)
{
	if (!handles.lease.pending || fcntl(handle, F_SETLEASE, F_UNLCK) != 0)
		return;
	handles.lease.pending = 0;
	take_share_bytes_again(handle);
}

static void let_lease_go()
{
	if (handles.lease.pending && fcntl(handles.lease.fd, F_SETLEASE, F_UNLCK) == 0)
		take_share_bytes_again(handles.lease.fd);
	handles.lease.pending = 0;
}

// A filesystem that keeps no locks: share modes are not enforced there, as
// under DOS without SHARE loaded.
static bool keeps_no_locks(int err)
{
	return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP;
}

// Our shared lock on one share byte (F_OFD_SETLK): false, errno set, when
// another holds a write lock there or the filesystem keeps no locks.
static bool take_share_byte(int fd, int byte)
{
	struct flock fl = share_byte(F_RDLCK, byte);
	return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open file description holds the byte: only a write
// lock's test conflicts with the read locks everyone takes.
static bool held_by_other(int fd, int byte)
{
	struct flock fl = share_byte(F_WRLCK, byte);
	if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
		return false;
	return fl.l_type != F_UNLCK;
}

// Takes our access and denials, then asks F_OFD_GETLK for anyone whose
// access or denials conflict with ours. Two racing openers may both fail; they never
// both succeed.
static bool share_bytes_allow(int fd, bool rd, bool wr, bool deny_rd, bool deny_wr)
{
	int want[] = {rd ? ACCESS_READ : -1, wr ? ACCESS_WRITE : -1, deny_rd ? DENY_READ : -1,
	              deny_wr ? DENY_WRITE : -1};
	for (int b : want) {
		if (b < 0 || take_share_byte(fd, b))
			continue;
		return keeps_no_locks(errno);
	}
	return !((wr && held_by_other(fd, DENY_WRITE)) || (deny_wr && held_by_other(fd, ACCESS_WRITE)) ||
	         (rd && held_by_other(fd, DENY_READ)) || (deny_rd && held_by_other(fd, ACCESS_READ)));
}

bool detail::emulator_holds(int fd)
{
	// A write lock's test shows any other holder, of either kind.
	struct flock fl = lock_at(F_WRLCK, EMU_SHARE_BYTE);
	return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// A lease's break is told by a signal, SIGIO unless F_SETSIG names another,
// and SIGIO's default action ends the process. SIGURG is ignored by default
// and comes otherwise only from sockets we never own, so the break is told
// to no one and the program's own signals stay as they are. The opener
// waits until we close (or until fs.lease-break-time), which is the point.
static bool leased(int fd, short type)
{
	if (fcntl(fd, F_SETSIG, SIGURG) != 0)
		return false;
	return fcntl(fd, F_SETLEASE, type) == 0;
}

// Whether another open file description of the file open (read-only) as
// probe can write it: a read lease is granted only while none can. The
// lease goes at once. False too where leases cannot be had (not the owner,
// NFS, SMB, fs.leases-enable 0): there the question cannot be asked.
static bool other_writer(int probe)
{
	if (leased(probe, F_RDLCK)) {
		fcntl(probe, F_SETLEASE, F_UNLCK);
		return false;
	}
	return errno == EAGAIN;
}

static void close_quietly(int fd)
{
	if (fd >= 0)
		::close(fd);
}

static Handle *free_handle()
{
	for (Handle &h : handles.table)
		if (h.fd < 0)
			return &h;
	return nullptr;
}

namespace {

// What one open asks, from DOS's access and sharing mode.
struct Sharing {
	bool rd, wr, deny_rd, deny_wr;
};

}  // namespace

static Sharing sharing_of(int mode)
{
	int access = mode & 0x03;
	int sh = mode & 0x70;
	return Sharing{access == OPEN_READ || access == OPEN_RDWR, access == OPEN_WRITE || access == OPEN_RDWR,
	               sh == SHARE_DENY_ALL || sh == SHARE_DENY_READ,
	               sh == SHARE_DENY_ALL || sh == SHARE_DENY_WRITE || sh == SHARE_COMPAT};
}

// The descriptor's own checks, st its stat: a regular file, not read-only
// when written.
static bool may_open(int fd, const struct stat &st, const Sharing &s)
{
	return S_ISREG(st.st_mode) && !(s.wr && (detail::open_attrib(fd, st) & FA_RDONLY));
}

// The emulator's byte as an open of ours reads it: a read lock there
// denies writing, so it refuses an open that writes, and a deny-read or
// deny-all one (one byte cannot tell those apart); a write lock refuses
// every open. We never take the byte: the emulator refuses a DOS open beside
// any lock there, and a DOS program answers a refused open with a create
// (INT 21h 3Ch), which empties the file.
static bool emulator_refuses(int fd, const Sharing &s)
{
	struct flock fl = lock_at(F_WRLCK, EMU_SHARE_BYTE);  // shows any holder, and its kind
	if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK)
		return false;
	return fl.l_type == F_WRLCK || s.wr || s.deny_rd;
}

static void let_share_bytes_go(int fd)
{
	struct flock fl = share_byte(F_UNLCK, ACCESS_READ);
	fl.l_len = 4;
	fcntl(fd, F_OFD_SETLK, &fl);
}

// Sleeps pause and a little more, apart from process to process, a
// signal's interruption slept through: the time slept.
static long nap_apart(long pause)
{
	long ns = pause + long(getpid() % 7) * 100000L;
	struct timespec t = {0, ns};
	while (nanosleep(&t, &t) != 0 && errno == EINTR)
		;
	return ns;
}

// The test an open that denies writing makes before its own descriptor
// exists, on a read-only probe of its own (our descriptor for writing would
// refuse our read lease): the emulator's byte, and whether another process
// has the file open for writing. The probe's stat goes to *st.
static int probe_first(const char *path, bool as_is, const Sharing &s, char *linux_path, size_t size,
                       struct stat *st, bool *conflict)
{
	int probe = as_is ? detail::open_as_is(path, O_RDONLY | O_NONBLOCK)
	                  : detail::open_entry(path, O_RDONLY | O_NONBLOCK, linux_path, size);
	if (probe < 0) {
		*conflict = errno == EWOULDBLOCK;  // another's lease, being broken
		return -1;
	}
	// Not a regular file (a directory, the null device): no handle of ours.
	bool regular = fstat(probe, st) == 0 && S_ISREG(st->st_mode);
	*conflict = regular && (emulator_refuses(probe, s) || other_writer(probe));
	::close(probe);
	if (regular && !*conflict)
		return 0;
	errno = EACCES;
	return -1;
}

// Nothing more to look at; the bytes in room stay as they are.
static void forget(Unverified &u)
{
	close_quietly(u.keep);
	u.active = false;
	for (int &fd : u.fds)
		fd = -1;
	u.keep = -1;
	u.start = u.end = -1;
	u.kept = true;
}

static bool watched(int fd)
{
	for (int w : handles.watch.fds)
		if (w == fd && fd >= 0)
			return true;
	return false;
}

static void watch_also(int fd)
{
	for (int &w : handles.watch.fds)
		if (w < 0) {
			w = fd;
			return;
		}
}

// Drops fd from the watched descriptors: true when it was the last.
static bool unwatch(int fd)
{
	bool any = false;
	for (int &w : handles.watch.fds) {
		if (w == fd)
			w = -1;
		any = any || w >= 0;
	}
	return !any;
}

static void settle_all_at_exit()
{
	flush_stdout();  // what waits for the handle that is about to close
	detail::settle_writes();
}

void detail::settle_at_exit()
{
	if (!handles.settle_at_exit)
		handles.settle_at_exit = std::atexit(settle_all_at_exit) == 0;
}

// A writer refused the write lease because another process has the file
// open: from now on what it writes is kept, with a read-only descriptor of
// the file, for the look at its last close.
static bool watch(int fd, const struct stat &b, const char *linux_path)
{
	Unverified &u = handles.watch;
	struct stat a;
	int keep = detail::open_as_is(linux_path, O_RDONLY | O_NONBLOCK);
	if (keep < 0 || fstat(keep, &a) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev) {
		close_quietly(keep);
		return false;
	}
	// One writer at a time is watched: the last one opened (none of the
	// programs opens two at once; a handle left open for good must not leave
	// the next without the look).
	forget(u);
	u.active = true;
	u.fds[0] = fd;
	u.keep = keep;
	return true;
}

// Notes the w bytes at p that a write on a watched descriptor has just put
// before its position.
static void record(int fd, const char *p, ssize_t w)
{
	Unverified &u = handles.watch;
	off_t at = ::lseek(fd, 0, SEEK_CUR);
	bool follows = u.start < 0 || at - w == u.end;
	if (at < 0 || !follows || size_t(at - (u.start < 0 ? at - w : u.start)) > sizeof room.bytes) {
		u.kept = false;
		return;
	}
	if (u.start < 0)
		u.start = at - w;
	memcpy(room.bytes + (at - w - u.start), p, size_t(w));
	u.end = at;
}

// Whether the file still holds our bytes where they went.
static bool still_whole(const Unverified &u)
{
	char now[sizeof room.bytes];
	size_t n = size_t(u.end - u.start);
	ssize_t r;
	do
		r = pread(u.keep, now, n, u.start);
	while (r < 0 && errno == EINTR);
	return r == ssize_t(n) && memcmp(now, room.bytes, n) == 0;
}

// The very file open as fd opened once more with flags, through its
// /proc/self/fd link, whatever its name has become meanwhile.
static int reopen(int fd, int flags)
{
	char link[32] = "/proc/self/fd/";
	char digits[12];
	int n = 0;
	do
		digits[n++] = char('0' + fd % 10);
	while ((fd /= 10) > 0);
	size_t at = strlen(link);
	while (n > 0)
		link[at++] = digits[--n];
	link[at] = '\0';
	return detail::open_as_is(link, flags);
}

// Our bytes once more at the end of the very file: 2 when they went out
// under a write lease (no one else had the file open, every other open
// waited: nothing to look at again), 1 when they went out together without
// one, 0 when another's lease holds the open back, -1 when they cannot.
static int write_again(Unverified &u)
{
	int fd = reopen(u.keep, O_WRONLY | O_APPEND | O_NONBLOCK);
	if (fd < 0)
		return errno == EWOULDBLOCK ? 0 : -1;
	size_t n = size_t(u.end - u.start);
	// Our read-only descriptor would refuse the write lease, and opened
	// again under it, break it.
	::close(u.keep);
	bool alone = leased(fd, F_WRLCK);
	detail::ignore_file_size_signal();
	ssize_t w;
	do
		w = ::write(fd, room.bytes, n);
	while (w < 0 && errno == EINTR);
	if (alone)
		fcntl(fd, F_SETLEASE, F_UNLCK);
	u.keep = alone ? -1 : reopen(fd, O_RDONLY | O_NONBLOCK);
	off_t at = w == ssize_t(n) ? ::lseek(fd, 0, SEEK_CUR) : -1;
	::close(fd);
	if (at < 0 || (!alone && u.keep < 0))
		return -1;
	u.start = at - off_t(n);
	u.end = at;
	return alone ? 2 : 1;
}

// DOS retries a sharing conflict itself before it fails the open (SHARE's
// retry count): here for about a second of sleeps of a few milliseconds, a
// little longer each time and apart from process to process, so that
// openers queued behind one another do not keep meeting. The sleeps are
// counted, not timed: a clock that stands still (libfaketime) must not make
// the retry endless.
static const long RETRY_NS = 1000000000L, FIRST_PAUSE_NS = 1000000L, LAST_PAUSE_NS = 8000000L;
// How often bytes that another writer wrote over go out again before the
// write counts as failed.
enum { WRITES_AGAIN = 16 };

// The look at what a watched writer wrote, its descriptors all closed: the
// read lease waits (as a conflict does) for every other writer to close,
// and under it the bytes must be whole where they went; bytes written over
// (by a writer that took its position before them) go out once more and
// are looked at again.
static bool look_again(Unverified &u)
{
	long slept = 0;
	int again = 0;
	for (long pause = FIRST_PAUSE_NS;; pause = pause < LAST_PAUSE_NS ? pause * 2 : pause) {
		int r = 0;
		if (leased(u.keep, F_RDLCK)) {
			bool whole = still_whole(u);
			fcntl(u.keep, F_SETLEASE, F_UNLCK);
			if (whole)
				return true;
			r = again++ < WRITES_AGAIN ? write_again(u) : -1;
			if (r != 0) {
				if (r < 0)
					return false;
				if (r == 2)
					return true;
				continue;
			}
		} else if (errno != EAGAIN) {
			return false;
		}
		if (slept >= RETRY_NS)
			return false;
		slept += nap_apart(pause);
	}
}

void detail::forget_writes()
{
	forget(handles.watch);
}

bool detail::settle_writes()
{
	Unverified &u = handles.watch;
	if (!u.active)
		return true;
	for (int fd : u.fds)
		close_quietly(fd);
	bool ok = u.start < 0 || !u.kept || look_again(u);
	forget(u);
	return ok;
}

// The write lease for a writer that denies writing, with nothing of ours
// held, so that an opener it holds back finds nothing in its way once let
// through: granted, no one else has the file open and every other open waits
// for our write. Refused because another process has the file open, our
// share bytes are taken again and what we write is watched; where leases
// cannot be had at all the reason is kept. False on a conflict.
static bool guard_write(int fd, const struct stat &st, const Sharing &s, const char *linux_path)
{
	handles.unguarded = 0;
	let_share_bytes_go(fd);
	if (leased(fd, F_WRLCK)) {
		handles.lease = Lease{1, fd, {s.rd, s.wr, s.deny_rd, s.deny_wr}};
		return true;
	}
	int why = errno;
	if (!share_bytes_allow(fd, s.rd, s.wr, s.deny_rd, s.deny_wr))
		return false;
	if (why != EAGAIN) {
		handles.unguarded = why;
		return true;
	}
	return watch(fd, st, linux_path);
}

// Opens path (a DOS path, or with as_is the Linux path itself) with
// flags under the sharing of mode: the descriptor, or -1 with *conflict
// set when another opener's sharing refused it (worth another try), else
// with open(2)'s errno. An open that denies writing is refused while another
// process has the file open for writing, and one that writes then goes on
// under guard_write.
static int open_once(const char *path, bool as_is, int flags, const Sharing &s, char *linux_path, size_t size,
                     bool *conflict)
{
	*conflict = false;
	let_lease_go();
	struct stat a, b;
	if (s.deny_wr && probe_first(path, as_is, s, linux_path, size, &a, conflict) != 0)
		return -1;
	const char *linux_name = as_is ? path : linux_path;
	int fd = s.deny_wr || as_is ? detail::open_as_is(linux_name, flags)
	                            : detail::open_entry(path, flags, linux_path, size);
	if (fd < 0) {
		*conflict = errno == EWOULDBLOCK;
		return -1;
	}
	bool seen = fstat(fd, &b) == 0;
	bool same = !s.deny_wr || (seen && a.st_ino == b.st_ino && a.st_dev == b.st_dev);
	if (!same || !seen || !may_open(fd, b, s)) {
		::close(fd);
		errno = same ? EACCES : EAGAIN;
		*conflict = !same;
		return -1;
	}
	if (!share_bytes_allow(fd, s.rd, s.wr, s.deny_rd, s.deny_wr) || emulator_refuses(fd, s) ||
	    (s.wr && s.deny_wr && !guard_write(fd, b, s, linux_name))) {
		::close(fd);
		errno = EACCES;
		*conflict = true;
		return -1;
	}
	return fd;
}

int detail::open_shared(const char *path, bool as_is, int flags, int mode, char *linux_path, size_t size,
                        bool *conflict)
{
	Sharing s = sharing_of(mode);
	long slept = 0;
	for (long pause = FIRST_PAUSE_NS;; pause = pause < LAST_PAUSE_NS ? pause * 2 : pause) {
		int fd = open_once(path, as_is, flags, s, linux_path, size, conflict);
		if (fd >= 0 || !*conflict || slept >= RETRY_NS)
			return fd;
		slept += nap_apart(pause);
	}
}

int unguarded()
{
	return handles.unguarded == 0        ? GUARDED
	       : handles.unguarded == EACCES ? UNGUARDED_NOT_OWNER
	                                     : UNGUARDED_NO_LEASES;
}

// Whether a descriptor of this process (/proc/self/fd) has the file whose
// stat is st open: then every test below would find us, and what DOS refuses is another's open.
static bool ours_open(const struct stat &st)
{
	DIR *fds = opendir("/proc/self/fd");
	if (fds == nullptr)
		return false;
	int self = dirfd(fds);
	bool found = false;
	while (struct dirent *e = readdir(fds)) {
		int fd = atoi(e->d_name);
		struct stat o;
		if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && fd != self && fstat(fd, &o) == 0 &&
		    o.st_ino == st.st_ino && o.st_dev == st.st_dev) {
			found = true;
			break;
		}
	}
	closedir(fds);
	return found;
}

bool detail::held_open(const char *linux_path)
{
	struct stat st;
	if (::stat(linux_path, &st) != 0 || !S_ISREG(st.st_mode) || ours_open(st))
		return false;
	int probe = detail::open_as_is(linux_path, O_RDONLY | O_NONBLOCK);
	if (probe < 0)
		return errno == EWOULDBLOCK;
	struct flock fl = lock_at(F_WRLCK, SHARE_BASE);
	fl.l_len = 4;
	bool held = fcntl(probe, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
	held = held || emulator_holds(probe);
	// A write lease is granted only while no one else has the file open.
	if (!held && leased(probe, F_WRLCK))
		fcntl(probe, F_SETLEASE, F_UNLCK);
	else if (!held)
		held = errno == EAGAIN;
	::close(probe);
	return held;
}

int _open(const char *path, int mode)
{
	int access = mode & 0x03;
	if (access == 0x03)
		return -1;
	// An append-only file (chattr +a) opens for writing only in append mode.
	int append = (mode & OPEN_APPEND) ? O_APPEND : 0;
	int flags = (access == OPEN_READ ? O_RDONLY : O_RDWR) | append;
	char linux_path[PATH_MAX];
	linux_path[0] = '\0';
	Handle *slot = free_handle();  // none: too many open files
	if (slot == nullptr)
		return -1;
	// O_NONBLOCK keeps a FIFO from holding the open, and another's lease
	// from holding it for its break time; on the regular file that a handle
	// must be, it changes nothing else.
	bool conflict;
	int fd =
		detail::open_shared(path, false, flags | O_NONBLOCK, mode, linux_path, sizeof linux_path, &conflict);
	if (fd < 0 && errno == EACCES && strcmp(linux_path, "/dev/null") == 0) {
		// The null device takes no locks and keeps the access asked for.
		int data = access == OPEN_WRITE ? O_WRONLY : access == OPEN_RDWR ? O_RDWR : O_RDONLY;
		return detail::open_as_is(linux_path, data | append);
	}
	if (fd < 0)
		return -1;
	if (access != OPEN_READ)
		detail::mark_archived(fd, linux_path);
	slot->fd = fd;
	slot->write_only = access == OPEN_WRITE;
	slot->append = append != 0;
	return fd;
}

int32_t lseek(int handle, int32_t offset, int origin)
{
	int whence = origin == FROM_START ? SEEK_SET : origin == FROM_CURRENT ? SEEK_CUR : SEEK_END;
	if (origin < FROM_START || origin > FROM_END)
		return -1;
	off_t pos = ::lseek(handle, offset, whence);
	if (pos < 0 || pos > INT32_MAX)
		return -1;
	return int32_t(pos);
}

int read(int handle, void *buf, unsigned n)
{
	if (Handle *h = handle_of(handle); h && h->write_only)
		return -1;  // DOS's access denied
	ssize_t r;
	do
		r = ::read(handle, buf, n);
	while (r < 0 && errno == EINTR);
	return r < 0 ? -1 : int(r);
}

int write(int handle, const void *buf, unsigned n)
{
	detail::ignore_file_size_signal();
	const char *p = static_cast<const char *>(buf);
	size_t done = 0;
	while (done < n) {
		ssize_t w = ::write(handle, p + done, n - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0) {
			detail::fail(detail::write_error(w < 0 ? errno : 0));
			break;
		}
		if (watched(handle))
			record(handle, p + done, w);
		done += size_t(w);
	}
	after_first_write(handle);
	if (done == 0 && n > 0)
		return -1;
	return int(done);
}

int detail::cut_to(int handle, off_t size)
{
	int r;
	do
		r = ftruncate(handle, size);
	while (r != 0 && errno == EINTR);
	return r == 0 ? 0 : -1;
}

int chsize(int handle, int32_t size)
{
	detail::ignore_file_size_signal();
	return detail::cut_to(handle, size);
}

// Where the bytes of one run of appends lie: from start to end, together.
struct Appended {
	off_t start = -1, end = -1;
	bool together = true;
};

// Notes the piece of w bytes that an append has just written. An append
// leaves the position right after its own bytes, wherever the end then was,
// so a piece that does not follow the last one shows that another writer
// appended between them.
static void note_piece(int handle, ssize_t w, Appended &a)
{
	off_t at = ::lseek(handle, 0, SEEK_CUR);
	if (at < 0 || (a.end >= 0 && at - w != a.end)) {
		a.together = false;
		return;
	}
	if (a.start < 0)
		a.start = at - w;
	a.end = at;
}

static bool appends(int handle)
{
	if (Handle *h = handle_of(handle))
		return h->append;
	int fl = fcntl(handle, F_GETFL);
	return fl >= 0 && (fl & O_APPEND) != 0;
}

int append(int handle, const void *buf, unsigned n)
{
	detail::ignore_file_size_signal();
	if (!appends(handle))
		return -1;
	const char *p = static_cast<const char *>(buf);
	size_t done = 0;
	Appended a;
	while (done < n && a.together) {
		ssize_t w = ::write(handle, p + done, n - done);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			break;
		// One write that took everything is together by itself; only pieces
		// need their places compared.
		if (done + size_t(w) < n || a.end >= 0)
			note_piece(handle, w, a);
		if (watched(handle))
			record(handle, p + done, w);
		done += size_t(w);
	}
	after_first_write(handle);
	if (done == n && a.together)
		return int(n);
	if (watched(handle))
		handles.watch.kept = false;  // a failed append: nothing to look at or send again
	// Our bytes come off again only while the file still ends with them:
	// bytes that another writer appended after ours are never cut away. An
	// append-only file refuses the cut and keeps them.
	struct stat st;
	if (done > 0 && a.together && a.start >= 0 && fstat(handle, &st) == 0 && st.st_size == a.end)
		detail::cut_to(handle, a.start);
	return -1;
}

int close(int handle)
{
	if (handle < 0)
		return -1;
	if (Handle *h = handle_of(handle))
		*h = Handle{};
	// A close that reports an error (EIO, a quota on a network mount) may
	// have lost data; it is never retried, since the descriptor is gone. The
	// share locks go with the last descriptor of the open file, and only then
	// can a watched writer's bytes be looked at.
	bool last = watched(handle) && unwatch(handle);
	int r = ::close(handle);
	if (last && !detail::settle_writes())
		return -1;
	return r == 0 ? 0 : -1;
}

// A duplicate has the access of the handle it copies, as under DOS.
static void copy_handle(int from, int to)
{
	if (Handle *h = handle_of(to))
		*h = Handle{};
	Handle *src = handle_of(from);
	Handle *slot = src ? free_handle() : nullptr;
	if (slot != nullptr) {
		*slot = *src;
		slot->fd = to;
	}
}

int dup(int handle)
{
	int fd = fcntl(handle, F_DUPFD_CLOEXEC, STDERR + 1);
	if (fd >= 0)
		copy_handle(handle, fd);
	if (fd >= 0 && watched(handle))
		watch_also(fd);
	return fd;
}

int dup2(int handle, int handle2)
{
	int r;
	do
		r = ::dup2(handle, handle2);
	while (r < 0 && errno == EINTR);
	if (r < 0)
		return -1;
	if (handle == handle2)
		return 0;
	copy_handle(handle, handle2);
	bool from = watched(handle);
	if (watched(handle2) && unwatch(handle2) && !from)
		detail::settle_writes();  // what it referred to was the last of a watched writer
	if (from)
		watch_also(handle2);
	return 0;
}

int isatty(int handle)
{
	return ::isatty(handle);
}

int pipe(int handles[2])
{
	return ::pipe(handles) == 0 ? 0 : -1;
}

}  // namespace dos
