// files.h: what the files of the file half share, grouped by the file that defines each thing.
//
//   path.cpp        resolve_path, written_path, walk_path, open_entry, start_dir, climbs_above_root,
//                   drive_root, is_nul_device
//   names.cpp       fcb_name, fcb_match, cut_83
//   attributes.cpp  decode_dosattrib, entry_attrib, open_attrib, side_attrib, mark_archived
//   entries.cpp     open_as_is, open_checked
//   handles.cpp     open_shared, emulator_holds, held_open, cut_to,
//                   settle_writes, forget_writes, settle_at_exit
//   streams.cpp     close_all_streams
//   process.cpp     ignore_file_size_signal
//   syslog.cpp      arm_audit, audit_signal
//   error.cpp       fail, write_error
//   format.cpp      format_whole, free_whole
//   here, inline    copy_text, base_name
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

namespace dos::detail {

// ---- path.cpp: DOS paths on the Linux filesystem -------------------------------

enum Resolved {
	RESOLVE_FAILED = -1,  // a directory on the way is missing, or the drive is unmapped
	RESOLVE_FOUND = 0,    // linux_path names an existing entry
	RESOLVE_NEW = 1,      // the directory exists; linux_path names the last component as written
};

// Resolves a DOS path (or a Linux path beginning with '/') to a Linux path
// in linux_path[size], which is also its working space. Components are found
// exactly, then case-insensitively (first in byte order), then cut to 8.3;
// NUL in any directory is /dev/null. "." and ".." go by the text of the
// path, ".." never above the root of the drive the path lies on (for a
// path relative to the working directory, the drive that holds it): at the
// root the path is not found, as DOS finds no parent there. The path as
// written is tried first, in one lookup.
// Returns: a Resolved value (RESOLVE_FAILED for a ".." at the root).
int resolve_path(const char *path, char *linux_path, size_t size);
// The Linux path of a DOS path taken as written, every component as it
// stands, into linux_path[size], without looking at the disk. What it names may
// not exist.
// Fails: false for a path that only resolve_path can take (".", "..", a
// device name last, an unmapped drive) or that does not fit.
bool written_path(const char *path, char *linux_path, size_t size);
// resolve_path without trying the path as written first: for a caller that
// has just found nothing there.
int walk_path(const char *path, char *linux_path, size_t size);
// Opens the existing entry path names with flags, as open_as_is does: the
// path as written first, and only when nothing is there the walk, so the
// common case costs one lookup. The Linux path goes to linux_path[size].
// Creates nothing (flags must not hold O_CREAT: a new file takes a
// case-insensitive match's name).
// Returns: the descriptor. Fails: -1 with errno.
int open_entry(const char *path, int flags, char *linux_path, size_t size);
// The directory a DOS path starts from into cur[size], p moved past the
// drive: the drive's root, or for "X:name" the working directory when it
// lies on that drive; "/" for a Linux path; for "\\..." the root of the
// drive that holds the working directory; otherwise empty (the working
// directory), or its real path when the path has a ".." to climb from it.
// Fails: false when the drive is unmapped or no drive holds the working
// directory (for a path relative to it, only when it has a "..").
bool start_dir(const char *&p, char *cur, size_t size);
// True when the ".." components of path climb above the root of the
// drive it starts on (resolve_path then fails, as DOS's path not found).
bool climbs_above_root(const char *path);
// The Linux directory behind drive letter d ('A'-'Z') into root[size].
// Fails: false when the drive is not mapped or the text does not fit.
bool drive_root(char d, char *root, size_t size);
// True for the DOS device name NUL, with or without an extension.
bool is_nul_device(const char *name);

// ---- names.cpp: DOS file names -------------------------------------------------

// The 11-character name and extension fields of an 8.3 name into out,
// blank-padded and upper-cased. With wildcards, '*' fills the rest of its
// field with '?' and a pattern's overflow is dropped, as DOS 29h does.
// Fails: false when name is not a valid 8.3 name (wildcards allowed only if
// asked).
bool fcb_name(const char *name, char out[11], bool wildcards);
// Whether name's fields match pattern's: '?' in the pattern matches any
// character or the padding.
bool fcb_match(const char pattern[11], const char name[11]);
// The name as a DOS program sharing the directory writes it: the part
// before the first dot cut to 8 bytes, the part after it (up to a further
// dot) cut to 3, into out[size]. A cut never splits a UTF-8 character: it
// falls before it, so the Linux name stays UTF-8.
// Fails: false when the name already fits 8.3, nothing is left before the
// dot, or the cut does not fit.
bool cut_83(const char *name, char *out, size_t size);

// ---- attributes.cpp: DOS attributes of Linux files -----------------------------

// The attribute word kept in a user.DOSATTRIB value of n bytes, in the forms
// the neighbours write: the text "0x<hex>" (with or without a trailing NUL),
// or the binary record of versions 3 to 5 whose valid flag says it holds the
// attribute.
// Fails: false for any other value, and for one longer than DOSATTRIB_MAX
// (the forms are a few dozen bytes at most).
enum { DOSATTRIB_MAX = 256 };
bool decode_dosattrib(const unsigned char *value, size_t n, uint32_t &attrib);
// DOS attribute bits of the Linux entry linux_path, named name, whose stat is st:
// directory, read-only (no write bit for anyone, or bit 0x01 of
// user.DOSATTRIB), hidden (dot name or bit 0x02), system (bit 0x04),
// archive; DOSBox-X's side file on top.
uint8_t entry_attrib(const char *linux_path, const char *name, const struct stat &st);
// The same for the file open as the descriptor fd, read from the file
// itself; its name is not known, so a dot name does not count, nor a side
// file.
uint8_t open_attrib(int fd, const struct stat &st);
// Hidden and system as DOSBox-X's side file .DBLOCALFILE_ATR_<name> beside
// the entry linux_path keeps them (its length is the bits: 1 archive differs from
// the default, 2 hidden, 4 system); 0 without one.
uint8_t side_attrib(const char *linux_path, const struct stat &st);
// After a write to the file open as the descriptor fd (linux_path its path, or
// null): where a stored attribute (user.DOSATTRIB in any form, or a side
// file) lacks the archive bit, the same form with it, as DOS marks a file
// that was written. Nothing where no attribute is stored, or where it
// cannot be written.
void mark_archived(int fd, const char *linux_path);

// ---- entries.cpp: opening an entry by its Linux path ---------------------------

// Every open(2) of the file half: linux_path as it stands, with flags,
// O_CLOEXEC (no program we start inherits it) and O_NOCTTY (a terminal never
// becomes our controlling one) added, 0666 when it is created, an open
// interrupted by a signal retried.
// Returns: the descriptor. Fails: -1 with errno.
int open_as_is(const char *linux_path, int flags);

// What open_checked refuses, checked on the entry before it is opened and
// again on the one opened.
enum : int {
	REFUSE_DIRECTORY = 0x01,
	REFUSE_READ_ONLY = 0x02,  // a read-only entry (FA_RDONLY), for writing
	REFUSE_HIDDEN = 0x04,     // a hidden or system regular file, for writing
};
// Opens the Linux entry linux_path with flags, as open_as_is does, its stat
// into *st. A FIFO is opened with O_NONBLOCK, never waiting for its other
// side; the caller clears it when the descriptor is to wait.
// Returns: the descriptor. Fails: -1 when open(2) fails (errno says why),
// or with *refused set when the entry is one that refuse names.
int open_checked(const char *linux_path, int flags, int refuse, struct stat *st, bool *refused);

// ---- handles.cpp: share modes ---------------------------------------------------

// Opens path (a DOS path, or with as_is a Linux path taken as it
// stands) with flags under the DOS access and sharing of mode, as _open
// does: the share bytes, the emulator's byte, and for an open that denies
// writing the lease test (another opener that can write refuses it) and,
// when it writes, a write lease held until the descriptor is closed, where
// the kernel grants it. A sharing conflict is retried for about a second.
// The Linux path goes to linux_path[size] when it is resolved here.
// Returns: the descriptor. Fails: -1 with *conflict set when sharing
// refused it at the last try, else with errno from open(2) (EACCES: not a
// regular file, or read-only for writing).
int open_shared(const char *path, bool as_is, int flags, int mode, char *linux_path, size_t size,
                bool *conflict);
// True when another process holds a lock on the byte at 2^32 of the file
// open as the descriptor fd: a DOS program in an emulator that keeps its
// sharing there has the file open, and whatever it denies, an open of ours
// that writes must not empty or write it. A read lock there denies writing;
// a write lock denies reading, or everything.
// Fails: false on a filesystem that keeps no locks.
bool emulator_holds(int fd);
// Sets the length of the file open as the descriptor fd to size
// (ftruncate(2), retried when a signal interrupts it).
// Returns: 0. Fails: -1 with errno.
int cut_to(int fd, off_t size);
// True when another process has the regular file linux_path open, as far as can
// be seen from here: a share byte of ours or the emulator's byte held, or a
// lease test that shows another opener (where leases can be had).
bool held_open(const char *linux_path);
// Closes what is left of the writer that denies writing opened without its
// write lease (another process had the file open), then looks at what it
// wrote under a read lease, once no one else can write the file (waiting
// about a second at most): bytes written over go out again at the end.
// Called at the writer's last close, at a child's end and (settle_at_exit)
// at exit.
// Returns: true when they are whole, or nothing is to be looked at. Fails:
// false when no look could be had, or they could not go out whole again.
bool settle_writes();
// In a child process: the writer its parent watches is the parent's to look
// at; the child forgets it (its copies of the descriptors stay open).
void forget_writes();
// Has settle_writes called at exit (atexit(3), once), for a writer whose
// handle a program may leave open to the end (doscmd's redirection).
void settle_at_exit();

// ---- streams.cpp: text streams --------------------------------------------------

// Flushes and closes every text stream still open (at exit).
void close_all_streams();

// ---- process.cpp: the file-size signal ------------------------------------------

// SIGXFSZ ignored from the first write on, for the rest of the run, unless
// the program handles it itself: a write past the file-size limit comes back
// short instead of ending the program halfway. Every service that writes
// calls it first; async-signal-safe.
void ignore_file_size_signal();

// ---- syslog.cpp: the log line a fatal signal sends -------------------------------

// Keeps the line audit_signal sends: before, the signal's name, after, under
// tag with severity (AUDIT_INFO, AUDIT_NOTICE), the header's UTC offset
// taken now; a null before disarms it. A line that does not fit is not
// armed.
void arm_audit(const char *tag, int severity, const char *before, const char *after);
// Sends the armed line once, with the time now and sig's name ("SIGTERM"),
// without waiting, then disarms it; nothing when none is armed.
// Async-signal-safe: the fatal-signal handler calls it before the signal
// ends the program.
void audit_signal(int sig);

// ---- error.cpp: the extended error ----------------------------------------------

// Leaves code as the extended error.
// Returns: -1, for the failing service to return.
int fail(int code);
// The extended error for a write(2) that failed with errno err (0: it wrote
// nothing, which DOS reads as a full disk).
int write_error(int err);

// ---- format.cpp: whole formatted text for the output services ------------------

// fmt with ap, never cut: into local[size] when it fits (dos::vformat),
// else formatted again into room taken from the heap for its whole length,
// so a service that writes it does so in one piece.
// Returns: the text (local, or the heap's: give it back with free_whole),
// its length in *len. Fails: null on a format error or when no room could
// be taken.
char *format_whole(char *local, size_t size, size_t *len, const char *fmt, va_list ap);
// Gives back what format_whole took from the heap for text; nothing when
// text is local.
void free_whole(char *text, const char *local);

// ---- here, inline: text helpers -------------------------------------------------

// Copies the text src into dst[size].
// Fails: false, with dst untouched, when it does not fit.
inline bool copy_text(char *dst, size_t size, const char *src)
{
	size_t n = strlen(src);
	if (n >= size)
		return false;
	memcpy(dst, src, n + 1);
	return true;
}

// The last component of a Linux path.
inline const char *base_name(const char *linux_path)
{
	const char *slash = strrchr(linux_path, '/');
	return slash ? slash + 1 : linux_path;
}

}  // namespace dos::detail
