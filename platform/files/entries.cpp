// entries.cpp: files by name as DOS 6Ch, 41h and 43h take them, and the NUL and CON devices.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// The attribute bits of the Linux entry linux_path, whose stat is st.
static uint8_t attributes_of(const char *linux_path, const struct stat &st)
{
	return detail::entry_attrib(linux_path, detail::base_name(linux_path), st);
}

// Whether refuse names the entry linux_path (open as fd, or -1 before the open),
// whose stat is st.
static bool refused_by(const char *linux_path, int fd, const struct stat &st, int refuse)
{
	if (S_ISDIR(st.st_mode))
		return refuse & detail::REFUSE_DIRECTORY;
	if (!(refuse & (detail::REFUSE_READ_ONLY | detail::REFUSE_HIDDEN)))
		return false;
	// An open file's own attribute, so what is checked is what was opened.
	uint8_t a = fd < 0 ? attributes_of(linux_path, st)
	                   : detail::open_attrib(fd, st) | detail::side_attrib(linux_path, st) |
	                         (detail::base_name(linux_path)[0] == '.' ? FA_HIDDEN : 0);
	if ((refuse & detail::REFUSE_READ_ONLY) && (a & FA_RDONLY))
		return true;
	return (refuse & detail::REFUSE_HIDDEN) && S_ISREG(st.st_mode) &&
	       (a & (FA_HIDDEN | FA_SYSTEM | FA_RDONLY));
}

int detail::open_as_is(const char *linux_path, int flags)
{
	int fd;
	do
		fd = ::open(linux_path, flags | O_CLOEXEC | O_NOCTTY, 0666);
	while (fd < 0 && errno == EINTR);
	return fd;
}

int detail::open_checked(const char *linux_path, int flags, int refuse, struct stat *st, bool *refused)
{
	*refused = false;
	bool seen = ::stat(linux_path, st) == 0;
	if (seen && refused_by(linux_path, -1, *st, refuse)) {
		*refused = true;
		return -1;
	}
	// A plain open(2) of a FIFO waits for its other side, for ever if none
	// comes: without it, one for writing fails at once (ENXIO) and one for
	// reading opens at once, at end of file. The caller makes it wait again.
	if (seen && S_ISFIFO(st->st_mode))
		flags |= O_NONBLOCK;
	int fd = detail::open_as_is(linux_path, flags);
	if (fd < 0)
		return -1;
	// What was opened may not be what was looked at a moment before.
	if (fstat(fd, st) != 0 || refused_by(linux_path, fd, *st, refuse)) {
		*refused = true;
		::close(fd);
		return -1;
	}
	return fd;
}

static int access_flags(int mode)
{
	int access = mode & 0x03;
	int flags = access == OPEN_WRITE ? O_WRONLY : access == OPEN_RDWR ? O_RDWR : O_RDONLY;
	return flags | ((mode & OPEN_APPEND) ? O_APPEND : 0);
}

// An existing regular file opened for writing as DOS's compatibility mode
// opens it: the share bytes, the emulator's byte and the lease test, as
// _open takes them, a conflict retried for about a second. Its attributes
// are checked again on the file opened.
static int open_shared_file(const char *linux_path, int mode, int refuse, struct stat *st)
{
	int flags = O_RDWR | O_NONBLOCK | ((mode & OPEN_APPEND) ? O_APPEND : 0);
	bool conflict;
	int fd = detail::open_shared(linux_path, true, flags, OPEN_WRITE | SHARE_COMPAT, nullptr, 0, &conflict);
	detail::settle_at_exit();  // a redirection's handle is left open to the end
	if (fd < 0)
		return detail::fail(conflict || errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANNOT_MAKE);
	if (fstat(fd, st) != 0 || refused_by(linux_path, fd, *st, refuse)) {
		::close(fd);
		return detail::fail(ERROR_ACCESS_DENIED);
	}
	return fd;
}

// An existing entry opened for extopen; a regular file is emptied to replace it.
static int open_existing(const char *linux_path, int mode, bool replace, int *taken)
{
	bool writing = (mode & 0x03) != OPEN_READ;
	int refuse = detail::REFUSE_DIRECTORY | (writing ? detail::REFUSE_HIDDEN | detail::REFUSE_READ_ONLY : 0);
	struct stat st;
	bool refused;
	int fd;
	if (writing && ::stat(linux_path, &st) == 0 && S_ISREG(st.st_mode)) {
		if (refused_by(linux_path, -1, st, refuse))
			return detail::fail(ERROR_ACCESS_DENIED);
		fd = open_shared_file(linux_path, mode, refuse, &st);
		if (fd < 0)
			return -1;
		detail::mark_archived(fd, linux_path);
	} else {
		// Not a regular file (a device, a FIFO), or one that went away
		// meanwhile, made again (O_CREAT): no share modes there.
		fd = detail::open_checked(linux_path, access_flags(mode) | (writing ? O_CREAT : 0), refuse, &st,
		                          &refused);
		if (fd < 0 && !writing)
			return detail::fail(ERROR_FILE_NOT_FOUND);
		if (fd < 0)
			return detail::fail(refused && !S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_CANNOT_MAKE);
		// A FIFO was opened without waiting; its reads and writes wait as a pipe's do.
		if (S_ISFIFO(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
			::close(fd);
			return detail::fail(writing ? ERROR_CANNOT_MAKE : ERROR_FILE_NOT_FOUND);
		}
	}
	*taken = TOOK_OPENED;
	if (replace && S_ISREG(st.st_mode)) {
		if (detail::cut_to(fd, 0) != 0) {
			::close(fd);
			return detail::fail(ERROR_CANNOT_MAKE);
		}
		*taken = TOOK_REPLACED;
	}
	return fd;
}

int extopen(const char *path, int mode, int action, int *taken)
{
	char linux_path[PATH_MAX];
	int r = detail::resolve_path(path, linux_path, sizeof linux_path);
	if (r == detail::RESOLVE_FAILED)
		return detail::fail(ERROR_PATH_NOT_FOUND);
	if (r == detail::RESOLVE_NEW) {
		if (!(action & IF_MISSING_CREATE))
			return detail::fail(ERROR_FILE_NOT_FOUND);
		struct stat st;
		bool refused;
		// A file this open has just made is no one else's yet: no lock to test.
		int fd = detail::open_checked(linux_path, access_flags(mode) | O_CREAT | O_EXCL, 0, &st, &refused);
		if (fd >= 0) {
			*taken = TOOK_CREATED;
			return fd;
		}
		if (errno != EEXIST)
			return detail::fail(ERROR_CANNOT_MAKE);
		// A name that has appeared meanwhile is a file that was there.
	}
	int exists = action & 0x0F;
	if (exists != IF_EXISTS_OPEN && exists != IF_EXISTS_REPLACE)
		return detail::fail(ERROR_FILE_EXISTS);
	return open_existing(linux_path, mode, exists == IF_EXISTS_REPLACE, taken);
}

int open_device(const char *name, int mode)
{
	const char *linux_path = strcmp(name, "NUL") == 0   ? "/dev/null"
	                         : strcmp(name, "CON") == 0 ? "/dev/tty"
	                                                    : nullptr;
	if (linux_path == nullptr)
		return -1;
	struct stat st;
	bool refused;
	return detail::open_checked(linux_path, access_flags(mode), 0, &st, &refused);
}

// The Linux entry path names, into linux_path[PATH_MAX] and *st; -1 with the
// extended error when there is none, or it is neither a file nor a directory.
static int entry_of(const char *path, char *linux_path, struct stat *st)
{
	int r = detail::resolve_path(path, linux_path, PATH_MAX);
	if (r == detail::RESOLVE_FAILED)
		return detail::fail(ERROR_PATH_NOT_FOUND);
	if (r != detail::RESOLVE_FOUND || ::stat(linux_path, st) != 0 ||
	    !(S_ISREG(st->st_mode) || S_ISDIR(st->st_mode)))
		return detail::fail(ERROR_FILE_NOT_FOUND);
	return 0;
}

int get_attributes(const char *path)
{
	char linux_path[PATH_MAX];
	struct stat st;
	if (entry_of(path, linux_path, &st) != 0)
		return -1;
	return attributes_of(linux_path, st);
}

int unlink(const char *path)
{
	char linux_path[PATH_MAX];
	struct stat st;
	if (entry_of(path, linux_path, &st) != 0)
		return -1;
	if (S_ISDIR(st.st_mode))
		return detail::fail(ERROR_FILE_NOT_FOUND);
	// DOS refuses to delete a file another process holds open (SHARE).
	if ((attributes_of(linux_path, st) & FA_RDONLY) || detail::held_open(linux_path) ||
	    ::unlink(linux_path) != 0)
		return detail::fail(ERROR_ACCESS_DENIED);
	return 0;
}

int discard(const char *path, int handle)
{
	char linux_path[PATH_MAX];
	struct stat now, file;
	if (fstat(handle, &now) != 0 || now.st_size != 0 || entry_of(path, linux_path, &file) != 0 ||
	    file.st_dev != now.st_dev || file.st_ino != now.st_ino)
		return -1;
	return ::unlink(linux_path) == 0 ? 0 : -1;
}

}  // namespace dos
