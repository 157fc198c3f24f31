// handles.cpp: DOS handle files, with share modes kept as open-file-description locks.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <climits>
#include <cstdlib>
#include <cstring>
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
// lets it go first.
struct Lease {
	volatile sig_atomic_t pending;  // a lease is held on the descriptor fd
	int fd = -1;
};

}  // namespace

// What the handle service remembers between calls.
static struct {
	Handle table[20];  // DOS gives a program 20 handles; the table follows
	Lease lease;       // at most one write lease at a time: the last open's
} handles;

// Lets the lease go after a write on handle, when it is the one that holds
// it: F_SETLEASE with F_UNLCK fails on a descriptor without a lease (a
// copy of the handle, as doscmd's redirection writes through, holds it too).
static void after_first_write(int handle)
{
	if (handles.lease.pending && fcntl(handle, F_SETLEASE, F_UNLCK) == 0)
		handles.lease.pending = 0;
}

static void let_lease_go()
{
	if (handles.lease.pending)
		fcntl(handles.lease.fd, F_SETLEASE, F_UNLCK);
	handles.lease.pending = 0;
}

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
	return !((wr && held_by_other(fd, DENY_WRITE)) ||
	         (deny_wr && held_by_other(fd, ACCESS_WRITE)) ||
	         (rd && held_by_other(fd, DENY_READ)) ||
	         (deny_rd && held_by_other(fd, ACCESS_READ)));
}

// What our open announces on the emulator's byte: a denial of writing as a
// read lock, of reading as a write lock. A deny-read open that only reads
// announces nothing, since a read lock there would claim deny-write.
static short emu_announce(bool wr, bool deny_rd, bool deny_wr)
{
	if (deny_rd && wr)
		return F_WRLCK;
	if (deny_wr)
		return F_RDLCK;
	return F_UNLCK;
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

// The descriptor's own checks: a regular file, not read-only when written.
static bool may_open(int fd, const Sharing &s)
{
	struct stat st;
	return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !(s.wr && (detail::open_attrib(fd, st) & FA_RDONLY));
}

// The probe an open that denies writing makes before its own descriptor
// exists: our read lock on the emulator's byte first, so that no DOS
// program in the emulator opens the file for writing from here on, then the
// lease test for every other writer. Our own descriptor, which writes, would
// refuse our read lease, so the probe is a read-only descriptor of its own,
// and it keeps its lock on the byte until the descriptor has taken its own.
static int probe_writers(int probe, bool *conflict)
{
	struct flock fl = lock_at(F_RDLCK, EMU_SHARE_BYTE);
	if (fcntl(probe, F_OFD_SETLK, &fl) != 0 && !keeps_no_locks(errno)) {
		*conflict = true;  // a write lock there: the emulator denies us
		return -1;
	}
	if (other_writer(probe)) {
		*conflict = true;
		return -1;
	}
	return 0;
}

// The share checks on fd, the handle's own descriptor, with the probe (or
// -1) still holding its read lock on the emulator's byte: our bytes, then
// our lock there, the probe's lock let go, and only then the test of the
// byte, which would take the probe for another holder. A write lock of ours
// there conflicts with the probe's read lock, so it is taken after. The
// probe is closed either way.
static bool share_checks_pass(int fd, int probe, const Sharing &s)
{
	short ours = emu_announce(s.wr, s.deny_rd, s.deny_wr);
	struct flock fl = lock_at(ours, EMU_SHARE_BYTE);
	bool ok = share_bytes_allow(fd, s.rd, s.wr, s.deny_rd, s.deny_wr) &&
	          !(ours == F_RDLCK && fcntl(fd, F_OFD_SETLK, &fl) != 0 && !keeps_no_locks(errno));
	close_quietly(probe);
	if (!ok)
		return false;
	if (ours == F_WRLCK)
		return fcntl(fd, F_OFD_SETLK, &fl) == 0 || keeps_no_locks(errno);
	// A write lock's test shows any other holder, and which kind it holds.
	fl = lock_at(F_WRLCK, EMU_SHARE_BYTE);
	if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK)
		return true;
	return fl.l_type == F_RDLCK && !s.wr && !s.deny_rd;
}

// Opens path (a DOS path, or with as_is the Linux path itself) with
// flags under the sharing of mode: the descriptor, or -1 with *conflict
// set when another opener's sharing refused it (worth another try), else
// with open(2)'s errno. An open that denies writing is refused while another has the
// file open for writing, and one that writes then holds a write lease where
// the kernel grants it (nobody else has the file open): until it is closed,
// every other open of the file waits, so none comes between our checks and
// our writes. With insist, a write lease refused is a conflict too: a writer
// that opened after the probe's test is then told from a reader only by
// waiting until the file is ours alone.
static int open_once(const char *path, bool as_is, int flags, const Sharing &s, char *linux_path, size_t size,
                     bool insist, bool *conflict)
{
	*conflict = false;
	let_lease_go();
	int probe = -1;
	int fd;
	struct stat a, b;
	if (s.deny_wr) {
		probe = as_is ? detail::open_as_is(path, O_RDONLY | O_NONBLOCK)
		              : detail::open_entry(path, O_RDONLY | O_NONBLOCK, linux_path, size);
		if (probe < 0) {
			*conflict = errno == EWOULDBLOCK;  // another's lease, being broken
			return -1;
		}
		// Not a regular file (a directory, the null device): no handle of ours.
		if (fstat(probe, &a) != 0 || !S_ISREG(a.st_mode)) {
			::close(probe);
			errno = EACCES;
			return -1;
		}
		if (probe_writers(probe, conflict) != 0) {
			::close(probe);
			return -1;
		}
		fd = detail::open_as_is(as_is ? path : linux_path, flags);
	} else {
		fd = as_is ? detail::open_as_is(path, flags) : detail::open_entry(path, flags, linux_path, size);
	}
	if (fd < 0) {
		*conflict = errno == EWOULDBLOCK;
		close_quietly(probe);
		return -1;
	}
	bool same = probe < 0 || (fstat(fd, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev);
	if (!same || !may_open(fd, s)) {
		close_quietly(probe);
		::close(fd);
		errno = same ? EACCES : EAGAIN;
		*conflict = !same;
		return -1;
	}
	if (!share_checks_pass(fd, probe, s)) {
		::close(fd);
		errno = EACCES;
		*conflict = true;
		return -1;
	}
	if (s.wr && s.deny_wr) {
		if (leased(fd, F_WRLCK)) {
			handles.lease.pending = 1;
			handles.lease.fd = fd;
		} else if (errno == EAGAIN && insist) {
			// Someone else has the file open: a reader, or a writer that
			// came in after the probe's test, whom nothing else would show.
			::close(fd);
			*conflict = true;
			return -1;
		}
	}
	return fd;
}

// DOS retries a sharing conflict itself before it fails the open (SHARE's
// retry count): here for about a second of sleeps of a few milliseconds, a
// little longer each time and apart from process to process, so that
// openers queued behind one another do not keep meeting. The sleeps are
// counted, not timed: a clock that stands still (libfaketime) must not make
// the retry endless. Nothing but a conflict is retried. For the first
// quarter of a second the open also waits for its write lease; after that a
// reader that keeps the file open (a sysop's tail -f) is taken for what it
// most likely is, and the open goes on without the lease.
static const long RETRY_NS = 1000000000L, LEASE_NS = 250000000L;

int detail::open_shared(const char *path, bool as_is, int flags, int mode, char *linux_path, size_t size,
                        bool *conflict)
{
	Sharing s = sharing_of(mode);
	long spread = long(getpid() % 7) * 100000L, slept = 0;
	for (long pause = 1000000L;; pause = pause < 8000000L ? pause * 2 : pause) {
		int fd = open_once(path, as_is, flags, s, linux_path, size, slept < LEASE_NS, conflict);
		if (fd >= 0 || !*conflict || slept >= RETRY_NS)
			return fd;
		struct timespec nap = {0, pause + spread};
		while (nanosleep(&nap, &nap) != 0 && errno == EINTR)
			;
		slept += pause + spread;
	}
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
		done += size_t(w);
	}
	after_first_write(handle);
	if (done == n && a.together)
		return int(n);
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
	// share locks go with the last descriptor of the open file.
	return ::close(handle) == 0 ? 0 : -1;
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
	if (handle != handle2)
		copy_handle(handle, handle2);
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
