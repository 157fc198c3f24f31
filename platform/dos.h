// dos.h: the DOS, console and BIOS serial services the programs use, provided on Linux.
//
// This is the map of the platform layer. The programs and the toolkit call
// these services only, always qualified (dos::printf, never ::printf), so a
// service can keep its DOS meaning even where libc has a function of the same
// name. No service prints a message or ends the program (but dos::exit): a
// failure comes back as -1, a null pointer or status bits, as DOS reports it.
//
// Each section names the file that provides its services: under files/, the
// file half of the platform (library dos_files: files, clock, processes);
// under terminal/, the terminal half (library dos_terminal: console,
// keyboard, serial ports). Nothing is taken over before its first use: the
// keyboard by take_keyboard or the first key call, a port by the first
// INT 14h call for it, the terminal by the first console output. The
// services DOS does not have come last, in a section of their own.
//
// In the contracts, "the host" is the bulletin-board program that runs ours;
// "Linux" names the operating system underneath, and a "Linux path" is a
// path as open(2) takes it. A descriptor is the kernel's; a handle is DOS's
// (here the same number).
//
// Index, one line per service:
//
//   files/datetime.cpp     intdos          INT 21h 2Ah and 2Ch: the date and the time
//   files/process.cpp      arguments       the argument list as a DOS command tail holds it
//                          getenv          the environment
//                          printf          standard output, as the programs write it
//                          exit            ends the program, the terminal and the ports restored
//                          atoi            the DOS runtime's 16-bit decimal conversion
//                          toupper         DOS 65h 20h: a character in capitals
//   files/path.cpp         getcwd          DOS 47h: the current drive and directory
//                          name_part       where the name begins in a path, as fnsplit finds it
//   files/names.cpp        parse_name      DOS 29h: a name's 11-character fields
//   files/find.cpp         findfirst       DOS 4Eh: the first match of a pattern
//                          findnext        DOS 4Fh: the next match
//   files/handles.cpp      _open           DOS 3Dh: opens a file with a share mode
//                          lseek           DOS 42h: moves the position
//                          read            DOS 3Fh: reads from a handle
//                          write           DOS 40h: writes to a handle
//                          chsize          the runtime's chsize: sets a file's length
//                          close           DOS 3Eh: closes a handle
//                          dup             DOS 45h: a second handle
//                          dup2            DOS 46h: a handle made to refer elsewhere
//                          isatty          DOS 44h 00h: whether a handle is the console
//   files/entries.cpp      extopen         DOS 6Ch: opens or creates a file by name
//                          open_device     DOS 3Dh on NUL or CON
//                          unlink          DOS 41h: deletes a file
//                          get_attributes  DOS 43h 00h: a file's attribute bits
//   files/error.cpp        extended_error  DOS 59h: why the last service failed
//   files/streams.cpp      fopen           opens a text stream
//                          fgetc           the next character of a stream
//                          fgets           the next line of a stream
//                          ferror          whether a stream has failed
//                          fputs           writes text to a stream
//                          fprintf         writes formatted text to a stream
//                          fclose          writes out and closes a stream
//   files/system.cpp       system          runs a command through the command interpreter
//   terminal/console.cpp   putch           one character on the console
//                          cputs           a text on the console
//                          cprintf         formatted text on the console
//                          gotoxy          moves the cursor
//                          wherex          the cursor's column
//                          wherey          the cursor's row
//                          textcolor       the colour of later console output
//   terminal/keyboard.cpp  kbhit           whether a key waits
//                          getch           the next key, not shown
//                          getche          the next key, shown
//   terminal/serial.cpp    int86           INT 14h: the BIOS serial services
//
//   Not DOS's:
//   files/format.cpp       format          printf-style text into a bounded buffer, the one formatter
//                          vformat         the same with a va_list
//   files/process.cpp      flush_stdout    writes out standard output's buffer, from a signal handler too
//                          eprintf         a line to standard error
//                          fork_child      runs a function in a child process
//                          wait_child      waits for a child, its exit code
//   files/handles.cpp      append          appends bytes together, or not at all (OPEN_APPEND)
//                          unguarded       whether the last open had the kernel's protection, why not
//                          pipe            a pipe between two handles
//   files/names.cpp        whole_chars     where a cut of a name falls so no UTF-8 character is split
//   files/entries.cpp      discard         deletes an output file that nothing reached
//   files/where.cpp        where           where a path lands on Linux, and why no file is there
//                          visible         a text as a message or a log line may show it
//   files/secret.cpp       read_secret     reads a file that keeps a secret, once no one else can change it
//                          crypt_text      crypt(3): a text hashed with a hash's own method and salt
//                          keep_secret     no core dump and no debugger of the same user reads this process
//                          wipe            clears memory that held a secret, whatever the optimiser sees
//   files/syslog.cpp       audit           a line in the system's log of logins and refusals, never waited for
//                          audit_drops     how many lines the log would not take
//   terminal/restore.cpp   audit_at_signal the log line a fatal signal sends before it ends the program
//   terminal/keyboard.cpp  take_keyboard   takes the keyboard now
//   terminal/wait.cpp      set_idle_limit  ends the idle wait after so many seconds
//                          idle_over       whether that limit has passed
//   terminal/serial.cpp    com_failure     why a port could not be opened
//                          com_peer        the caller's address on a socket port
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace dos {

// ---- files/datetime.cpp: the register image and DOS function calls --------------

struct WORDREGS {
	uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
	uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
// al is the low and ah the high byte of ax, as on the 8086 (little-endian).
union REGS {
	WORDREGS x;
	BYTEREGS h;
};

// INT 21h. Function 2Ah: date, local time (cx year, dh month, dl day, al
// weekday). Function 2Ch: time (ch hour, cl minute, dh second, dl 1/100 s).
// Returns: out->x.ax.
// Fails: for any other function, cflag set and ax 1 (invalid function).
int intdos(REGS *in, REGS *out);

// ---- files/process.cpp: arguments, environment, output, exit, conversions ------

// The argument list as DOS hands it to a program: a command tail ends at
// its CR, so none of its words holds a CR or a line feed, and a Ctrl-Z in
// one would end the file for a DOS program that reads what the word is
// written into. A Linux argument can hold all three: in argv[1] to
// argv[argc-1] each becomes a blank, in place; every other byte stays. A
// program calls it first, before any word is used.
void arguments(int argc, char **argv);

// The value of the variable whose name matches exactly, case included.
// Fails: null when unset.
const char *getenv(const char *name);

// Standard output as the programs write it: a line feed stays a line feed.
// Unbuffered on a terminal, so it keeps in step with console output; 512-byte
// blocks otherwise, all of it written by the program's end, and by the
// restores that run before a fatal signal ends the program (settled by the
// first print).
// Returns: the count of characters. Fails: -1.
int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Flushes and closes open streams, restores the terminal and the ports, and
// ends the process with the low 8 bits of code (256 gives 0, -1 gives 255).
// SIGXFSZ is ignored from the first write (or the terminal's take-over) on,
// unless the program handles it itself: a write past the file-size limit
// comes back short instead of ending the program halfway.
[[noreturn]] void exit(int code);

// DOS decimal conversion: white space skipped, optional sign, digits up to
// the first other character.
// Returns: the low 16 bits, signed; 0 without a digit.
int16_t atoi(const char *s);
// DOS 65h 20h (capitalise a character) for the US code page.
// Returns: a-z as A-Z, every other byte unchanged.
char toupper(char c);

// ---- files/path.cpp: DOS paths on the Linux filesystem ---------------------------
//
// A path is "X:" (optional) then components split by '\' or '/'. DOS_DRIVE_A
// ... DOS_DRIVE_Z name the Linux directory behind each drive (Z: is "/" when
// unset); a path beginning with '/' is a Linux path. Each component is found
// exactly, then case-insensitively, then cut to 8.3. NUL is /dev/null.
// "X:name" starts from X's current directory: the working directory when X
// is the drive that holds it (the deepest root), else X's root; a path
// without a drive starts from the working directory. ".." goes up by the
// text of the path, never above the root of its drive: there a path is not
// found (ERROR_PATH_NOT_FOUND, or the service's failure), as in DOS, whose
// root has no parent. A symbolic link inside a drive is followed where it
// points; a ".." after it goes back the way the path came.

// The current drive and directory as DOS shows it, "C:\DATA", into buf.
// Returns: buf.
// Fails: null when that needs more than size-1 characters or the directory
// cannot be read.
char *getcwd(char *buf, int size);
// Where the last component of path begins, as the runtime's fnsplit finds
// the name: after its last '\' or '/', or after a leading "X:".
// Returns: path itself when it has neither; the empty text when path ends
// in a separator; never null.
const char *name_part(const char *path);

// ---- files/names.cpp: DOS file names ---------------------------------------------

// DOS 29h for one name or pattern: its 11-character name and extension
// fields into fields, blank-padded and upper-cased, '*' filling the rest of
// its field with '?', a field too long cut as 29h cuts it.
// Returns: 1 when the fields hold a wildcard, 0 when not.
// Fails: -1 when name is empty, begins with a dot or holds a character DOS
// refuses in a name.
int parse_name(const char *name, char fields[11]);

// ---- files/find.cpp: directory search -------------------------------------------

enum : uint8_t {
	FA_RDONLY = 0x01,
	FA_HIDDEN = 0x02,
	FA_SYSTEM = 0x04,
	FA_LABEL = 0x08,
	FA_DIREC = 0x10,
	FA_ARCH = 0x20,
};

struct ffblk {
	char ff_reserved[21];  // the search's own state
	uint8_t ff_attrib;
	uint16_t ff_ftime;  // hour<<11 | min<<5 | sec/2, local time
	uint16_t ff_fdate;  // (year-1980)<<9 | month<<5 | day
	int32_t ff_fsize;
	char ff_name[13];  // upper case, at most 12 characters
};

// DOS 4Eh. Attribute 0 finds ordinary files (read-only and archived
// included); hidden, system and directory entries are found only when
// attrib asks for them. Attributes beyond the mode and a dot name come from
// user.DOSATTRIB and DOSBox-X's side file .DBLOCALFILE_ATR_<name>
// (files/attributes.cpp). Wildcards '*' and '?' in the last component; a
// name without wildcards finds the file it resolves to.
// Returns: 0 with the record filled.
// Fails: -1 when nothing matches.
int findfirst(const char *path, ffblk *f, int attrib);
// DOS 4Fh.
// Returns: 0 with the record refilled by the next match.
// Fails: -1 when there is none (the record is then left as it was).
int findnext(ffblk *f);

// ---- files/handles.cpp: handles: share modes, reads and writes, duplicates ------

enum : int {
	OPEN_READ = 0x00,
	OPEN_WRITE = 0x01,
	OPEN_RDWR = 0x02,
	SHARE_COMPAT = 0x00,  // taken as deny-write, as DOS treats it across processes
	SHARE_DENY_ALL = 0x10,
	SHARE_DENY_WRITE = 0x20,
	SHARE_DENY_READ = 0x30,
	SHARE_DENY_NONE = 0x40,
	// Not DOS's: every write on the handle goes to the end of the file as it
	// stands at that moment (O_APPEND), so a writer that takes no share
	// locks (a shell's >>) never has its bytes overwritten; an append-only
	// file (chattr +a) opens for writing only with it. In DOS's mode word,
	// so that it combines with the access and sharing bits.
	OPEN_APPEND = 0x100,
};

enum : int {
	FROM_START = 0,
	FROM_CURRENT = 1,
	FROM_END = 2,
};

// The handles DOS opens for every program.
enum : int {
	STDIN = 0,
	STDOUT = 1,
	STDERR = 2,
};

// DOS 3Dh: opens an existing file, untranslated, at position 0; nothing is
// created or emptied. The path as written is opened at once; only when
// nothing is there are its directories searched (case, 8.3). The share mode
// shuts out other cooperating openers (open-file-description locks, on the
// handle's own descriptor), and DOS programs in an emulator that keeps their
// sharing as a POSIX lock on the byte at 2^32 (tested there, never taken:
// the emulator would refuse a DOS open beside it, and a DOS program answers
// that with a create, which empties the file). A mode that denies writing
// (compatibility included) is also refused while another process has the
// file open for writing, which the kernel's read lease on a read-only probe
// tells. One that writes then lets its share locks go and takes a write
// lease, where the kernel grants it (nobody else has the file open), until
// its first write or close: every other process's open of the file waits
// in the kernel meanwhile (the break is told by SIGURG, ignored by default;
// no signal disposition is changed). Refused because another process has
// the file open (a reader, or a writer that came after the test), it takes
// its share locks again and what it writes is looked at after its last
// close (see close). Where leases cannot be had (not the owner without
// CAP_LEASE, NFS, SMB, fs.leases-enable 0) those tests are skipped, and
// unguarded says why. A sharing conflict is retried for about a second of
// short sleeps before the open fails; nothing else is. A handle that writes
// needs the file readable too (its read locks do), yet reads only as its
// access allows, and sets the archive bit a stored attribute lacks
// (files/attributes.cpp).
// Returns: the handle.
// Fails: -1 when the file is missing, is not a regular file, is read-only
// (no write bit, for root too, or the read-only bit of its stored
// attribute) and write access is asked, cannot be read by us when writing
// is asked, or when another opener's access or denials conflict, still
// after the retries.
int _open(const char *path, int mode);
// DOS 42h: moves the handle's position.
// Returns: the new position.
// Fails: -1, also when it lies past 2^31-1, which DOS's 32-bit result
// cannot hold.
int32_t lseek(int handle, int32_t offset, int origin);
// DOS 3Fh: at most n bytes from the handle into buf.
// Returns: the count, 0 at the end of the file.
// Fails: -1, also on a handle _open gave for writing only, or a copy of one.
int read(int handle, void *buf, unsigned n);
// DOS 40h: writes all n bytes, retrying short writes. Safe in a signal
// handler.
// Returns: the count written, which is short after a full disk or a size
// limit.
// Fails: -1 when not one byte could be written; then the extended error
// says why (ERROR_DISK_FULL for a full disk, a quota or the file-size
// limit, ERROR_BROKEN_PIPE, else ERROR_WRITE_FAULT).
int write(int handle, const void *buf, unsigned n);
// The runtime's chsize: sets the file's length to size (cut or extended
// with zeros).
// Returns: 0. Fails: -1.
int chsize(int handle, int32_t size);
// DOS 3Eh: closes the handle. The last close of a writer that denies
// writing and had no write lease (another process had the file open) waits,
// as a conflict does, until no other process can write the file (a read
// lease on a read-only descriptor), and then looks at what it wrote: bytes
// another writer wrote over, from a position it took before them, go out
// once more at the end (a handle made by extopen is looked at the same way,
// at the latest at exit).
// Returns: 0. Fails: -1 when the close reports an error (the data may be
// lost), or when the bytes could not be seen whole with no writer beside
// them within about a second.
int close(int handle);
// DOS 45h: a second handle for what handle refers to, with its access.
// Unlike DOS's it is never one of the standard handles (one the host left
// closed stays closed), and programs started later do not inherit it. The
// share locks of an _open handle stay while either is open.
// Returns: the new handle. Fails: -1.
int dup(int handle);
// DOS 46h: handle2 refers to what handle refers to from now on, with its
// access, what it referred to before closed.
// Returns: 0. Fails: -1.
int dup2(int handle, int handle2);
// DOS 44h 00h asked whether the handle is the console.
// Returns: nonzero for a terminal; 0 for a file, a pipe, NUL or any other
// device, which DOS would call a device too.
int isatty(int handle);

// ---- files/entries.cpp: files by name: open or create, delete, attributes -------

// DOS 6Ch's action: what to do when the file exists (low nibble), and when
// it does not (high nibble).
enum : int {
	IF_EXISTS_FAIL = 0x00,
	IF_EXISTS_OPEN = 0x01,
	IF_EXISTS_REPLACE = 0x02,  // a regular file is emptied
	IF_MISSING_FAIL = 0x00,
	IF_MISSING_CREATE = 0x10,
};
// What DOS 6Ch did.
enum : int {
	TOOK_OPENED = 1,
	TOOK_CREATED = 2,
	TOOK_REPLACED = 3,
};

// DOS 6Ch (extended open or create): path for mode's access (OPEN_READ,
// OPEN_WRITE or OPEN_RDWR, and OPEN_APPEND), untranslated, as action says;
// *taken says what was done. Any entry but a directory: a regular file, a
// character device, a FIFO (never waited for: with no reader an open for
// writing fails with ERROR_CANNOT_MAKE, with no writer one for reading reads
// end of file at once; its reads and writes then wait as a pipe's do). Reading
// takes no share locks. An existing regular file is opened for writing as
// DOS's compatibility mode opens it, through _open's share checks (the
// share bytes, the emulator's byte, the lease test and the write lease, or
// the look at what it wrote after its last close, a conflict retried for
// about a second), before it is emptied or written; a file this open
// creates takes none. A hidden, system or read-only file is
// never opened for writing, checked again on the entry opened. Writing an
// existing file sets the archive bit a stored attribute lacks. A file is
// created under the name as written (unless one matching it already
// exists).
// Returns: the handle.
// Fails: -1 with the extended error: ERROR_PATH_NOT_FOUND (a directory on
// the way is missing or the drive unmapped), ERROR_FILE_NOT_FOUND (missing
// and not to be created, or a directory or nothing that opens, for
// reading), ERROR_FILE_EXISTS, ERROR_ACCESS_DENIED (hidden, system or
// read-only, or a sharing conflict, for writing), ERROR_CANNOT_MAKE (it
// cannot be created, opened for writing or emptied, or it is a directory).
int extopen(const char *path, int mode, int action, int *taken);
// DOS 3Dh on a character device's name: NUL (the null device) or CON (the
// controlling terminal) for mode's access.
// Returns: the handle.
// Fails: -1 for any other name, and for CON where there is no terminal (a
// service, a cron job).
int open_device(const char *name, int mode);
// DOS 41h: deletes the file path names. A file only this process holds
// open is deleted.
// Returns: 0.
// Fails: -1 with the extended error ERROR_FILE_NOT_FOUND (no such file; a
// directory, a device or a FIFO is none) or ERROR_ACCESS_DENIED (read-only;
// another process holds it open, as SHARE refuses: a share byte or the
// emulator's byte held, or a write lease refused, where leases can be had;
// or Linux refuses).
int unlink(const char *path);
// DOS 43h 00h: the attribute bits of the file or directory path names (the
// mode, a dot name, user.DOSATTRIB and DOSBox-X's side file).
// Returns: the bits.
// Fails: -1 with the extended error ERROR_PATH_NOT_FOUND (a directory on the
// way is missing or the drive unmapped) or ERROR_FILE_NOT_FOUND (no such
// entry, or one that is neither a file nor a directory: a device, a FIFO, a
// socket).
int get_attributes(const char *path);

// ---- files/error.cpp: the extended error (DOS 59h) ------------------------------

// The codes the services above leave.
enum : int {
	ERROR_FILE_NOT_FOUND = 0x02,
	ERROR_PATH_NOT_FOUND = 0x03,
	ERROR_ACCESS_DENIED = 0x05,
	ERROR_WRITE_FAULT = 0x1D,
	ERROR_DISK_FULL = 0x27,
	ERROR_FILE_EXISTS = 0x50,
	ERROR_CANNOT_MAKE = 0x52,
	// Not DOS's (OS/2 gives it this number): the reader of a pipe has gone.
	ERROR_BROKEN_PIPE = 0x6D,
};

// DOS 59h. A service that succeeds leaves it as it was.
// Returns: the code the last failure of a service that names its codes
// left; 0 before any.
int extended_error();

// ---- files/streams.cpp: DOS text streams ----------------------------------------
//
// Reading drops every CR and a Ctrl-Z ends the data for good; writing turns
// each line feed into CR LF. "r" opens an existing file, "w" creates or
// empties it, "a" creates it if missing and writes at its end.

struct FILE;

// Opens a stream. No open waits: "r" takes only a regular file or a
// character device (a FIFO, a socket or a directory is a file that cannot
// be opened), the path as written opened at once, and no read waits for
// ever: a device that gives nothing for about a second has ended, and more
// than 4 MiB read is no text the programs read (both a read error). "w" and
// "a" take anything but a directory or a read-only file, a FIFO only while
// a reader has it open. Streams take no share locks and announce none, but
// "w" and "a" refuse a file that a DOS program in an emulator holds (any
// lock on its byte at 2^32) before it is emptied or written. A stream's
// 4 KiB buffer is the service's own for the first stream open at a time,
// else taken from the heap while it is open.
// Returns: the stream.
// Fails: null when the file cannot be opened so, when no buffer can be
// taken, or when a stream that writes could not be flushed at exit
// (atexit(3) refused).
FILE *fopen(const char *path, const char *mode);
// The next character of the data.
// Returns: 0-255. Fails: -1 at its end or on a read error.
int fgetc(FILE *f);
// At most n-1 characters, through the first line feed (kept), then a
// terminator.
// Returns: buf.
// Fails: null when the data ended before any character (buf untouched) or
// on a read error.
char *fgets(char *buf, int n, FILE *f);
// Returns: nonzero once a read or a write failed (a silent device included).
int ferror(FILE *f);
// Writes the text, each line feed as CR LF.
// Returns: 0. Fails: -1.
int fputs(const char *s, FILE *f);
// Writes the formatted text, each line feed as CR LF.
// Returns: the count of characters formatted. Fails: -1.
int fprintf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes what is pending and closes.
// Returns: 0. Fails: -1.
int fclose(FILE *f);

// ---- files/system.cpp: the command interpreter ----------------------------------

// Flushes the standard streams, runs COMSPEC (or the built-in interpreter)
// with "/c" and the text, and waits. No text ever reaches a Unix shell.
// Returns: 0 when the interpreter ran.
// Fails: -1 when it could not be started or the text is over 123
// characters.
int system(const char *command);

// ---- terminal/console.cpp: direct console output --------------------------------
//
// Written to the controlling terminal (/dev/tty), even when standard output
// is redirected; dropped when there is none. Bell sounds, backspace moves
// left without erasing (the terminal stops it at column 1), line feed moves
// down in the same column, carriage return goes to column 1, any other byte
// shows as its code page 437 glyph: UTF-8 when the locale (LC_ALL, LC_CTYPE,
// LANG) names it, else the byte itself ('?' for a control code).

// Returns: the character (cputs the last one) or cprintf the count.
int putch(int c);
int cputs(const char *s);
int cprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Columns and rows from 1; a position off the screen (TIOCGWINSZ, else 80x25)
// leaves the cursor.
void gotoxy(int col, int row);
// The cursor, asked of the terminal once (ESC [6n) and tracked after; a
// terminal that does not answer within about 0.3 s leaves the tracked guess,
// which gotoxy then takes as the row the cursor is on. A report still owed
// at exit is awaited until about a second after the request and dropped, so
// it never reaches the shell's input (keys typed after it stay there).
int wherex();
int wherey();
// Colour 0-15 plus 128 to blink, for later console output (SGR 30-37/90-97,
// 5); the background stays. The terminal's colours come back at exit.
void textcolor(int color);

// ---- terminal/keyboard.cpp: the local keyboard (standard input) -----------------
//
// A terminal there is taken by take_keyboard, or else by the first kbhit()
// or key read (no echo, line editing or signal keys; Enter reads as 13), and
// restored exactly at every exit and on every signal whose default action
// ends the program (then re-raised, so the exit status shows it), unless
// whoever started us ignores that signal. A stop signal (SIGTSTP, SIGTTIN,
// SIGTTOU) puts it back before the program stops; after SIGCONT (SIGSTOP
// too) a program in the foreground takes it again, while a background job
// leaves the shell's settings alone. Backspace (the terminal's erase
// character) reads as 8. A file or a pipe gives its bytes, each line end as
// 13. A job in the background when the keyboard is taken reads no keys.

// Whether a key waits; it never takes the key. Unlike DOS's, it may sleep,
// so that a polling loop costs nothing while nothing comes: when it finds no
// key a second time since input last came (the program has polled, and
// opened, its ports meanwhile), it sleeps in poll(2) on the keyboard and
// every port in use (terminal/wait.cpp) until a key, a caller's byte or a
// hang-up comes, with no time-out; only bytes held while carrier is absent
// make it look again each BIOS tick. It does not sleep while a port holds a
// byte ready to take. A key that came during the wait is told before the
// port's byte.
// Returns: 1 when a key waits, 0 when none does.
// Fails: -1, an answer DOS does not have, when no key waits and nothing can
// arrive any more: standard input has ended (or is not there) and every
// port opened so far has hung up with all its bytes read, or could not be
// opened. A port not used yet does not count, so a program asks again after
// its port's first use before it takes -1 as the end.
int kbhit();
// The next key, not shown; waits for it.
// Returns: 0-255; function and cursor keys as 0 then the PC scan code, a
// lone ESC as 27.
// Fails: -1 when standard input has ended.
int getch();
// As getch, then shows the key by console output.
int getche();

// ---- terminal/serial.cpp: BIOS serial services ----------------------------------
//
// DOS_COM1 ... DOS_COM4 name a device path or fd:N (a descriptor the host left
// open; fd:0 takes standard input from the keyboard); unset, /dev/ttyS0 ...
// /dev/ttyS3. Hosts that hand over a caller otherwise (terminal/handover.cpp):
// tcp:HOST:PORT (numeric IPv4 or [IPv6]) and unix:PATH connect to the host's
// socket at the first use, about 10 s at most; door32:PATH (a Linux or DOS
// path) reads a DOOR32.SYS, whose comm type 0 (local) means no port, as do
// types 1 and 2 with the handle -1, and types 1 and 2 mean fd:<line 2>;
// telnet:VALUE decodes the port VALUE names as a raw telnet stream
// (terminal/telnet.cpp), never negotiating, and sends 0xFF as IAC IAC. A
// value that cannot be used, or a connection that fails, is a port that
// cannot be opened. Only a terminal, a socket or another character device is
// a port (and a pipe handed over as fd:N, used only the way it is open: a
// read end never written, a write end never read): a regular file, a
// directory, a named FIFO or anything else is a port that cannot be opened,
// never written. A port is opened at its first use and kept as the host set
// it (speed, size, parity, flow control), raw while the program runs (again
// after SIGCONT, if someone reset it), drained (about 2 s at most) and
// restored at exit; never hung up. A pseudo-terminal or a socket reads as
// CTS, DSR and carrier until the other side hangs up; end of file
// (/dev/null) is a hang-up and delivers no character, and bytes that came
// before it are delivered first, in order, even after a send has failed.
// The caller's bytes are taken one at a time as the program asks: data ready
// comes from FIONREAD or a peek at a socket (recv(2) with MSG_PEEK), plus one
// byte at most read ahead (the byte the idle wait woke for, or one to tell a
// byte from the end of file; on a telnet: port, the next data byte with the
// commands before it), so that every byte after the program's last stays on
// the line for the next program. Data ready never means a telnet command. A
// socket port reads urgent data in line (SO_OOBINLINE, put back at exit), so
// a telnet Synch is a command like any other; a TCP connection of our own
// (tcp:) lets its output leave (about 2 s at most) before the close.

// INT 14h with ah the service and dx the port index (0 = COM1). Service 1
// sends al; 2 receives into al; each waits about a second at most; a byte a
// status read announced comes back with the line status of that status
// read. Neither tells what waits to be read. Service 3 (and 0, which
// changes nothing) reads the status: ah line, al modem, change bits since
// the last read; one that finds no byte to take may sleep as kbhit() does,
// and then reads the status again.
// Returns: out->x.ax.
// Fails: a send or receive that times out sets ah bit 7 (al 0 for a
// receive). A port that cannot be opened, or an index outside 0-3, behaves
// as a port with no carrier whose sends and receives time out at once. Any
// other interrupt: cflag set.
int int86(int intno, REGS *in, REGS *out);

// ---- Not DOS's: what the programs need beyond DOS, each under its file ----------

// -- files/format.cpp --

// Not DOS's (its runtime's sprintf has no bound): the one formatter. The
// text fmt gives, as snprintf(3) writes it, into buf[size], cut after its
// first size - 1 bytes; buf always ends in a terminator (size 0: nothing is
// written). A cut keeps the bytes before it as they are, a UTF-8 character
// split included. The services that take a format (printf, fprintf,
// cprintf, eprintf) go through it and write the whole text, however long:
// they never cut.
// Returns: the length of the whole text, as if nothing were cut: size or
// more says it was. Fails: -1 on a format error, buf then empty.
int format(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int vformat(char *buf, size_t size, const char *fmt, va_list ap) __attribute__((format(printf, 3, 0)));

// -- files/process.cpp --

// Not DOS's: writes out what standard output's buffer holds, with write(2)
// only, so it is safe in a signal handler. What a failed write left is
// dropped.
void flush_stdout();
// Not DOS's (its programs tell the user on standard output): a formatted
// line to standard error, whole, in one write(2).
// Returns: the count written. Fails: -1.
int eprintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Not DOS's (a DOS program runs one child at a time, and waits for it):
// runs body(arg) in a process of its own, a copy of this one with its
// handles, which ends with body's result as its exit code and flushes or
// closes nothing of this one's; this one goes on at once. In the child a
// write to a pipe whose reader has ended fails with ERROR_BROKEN_PIPE, as
// DOS's file between two commands never refuses its writer (no SIGPIPE).
// Returns: the child's id. Fails: -1 when it cannot be started.
int fork_child(int (*body)(void *), void *arg);
// Not DOS's: waits for child id to end, as DOS 4Dh gives a child's return
// code.
// Returns: its exit code, 0-255.
// Fails: -1 when a signal ended it or it is no child of ours.
int wait_child(int id);

// -- files/handles.cpp --

// Not DOS's: appends all n bytes, together, on a handle opened with
// OPEN_APPEND (with the handles' modes above), at any size of file (positions are 64-bit here). After a
// failure what did go out is cut off again only while the file still ends
// with it, so bytes appended after ours are never cut away; otherwise (or
// where the file refuses the cut, as an append-only one does) it stays.
// Returns: n.
// Fails: -1 when they did not all go out in one run (a full disk, a size
// limit, another writer's bytes landing between two pieces of a short
// write, a handle without OPEN_APPEND).
int append(int handle, const void *buf, unsigned n);
// Not DOS's, whose SHARE sees every open on its machine: whether the last
// open that writes under a denial of writing had the kernel's protection
// against other processes' writers (the lease tests of _open), and if not,
// why not. Leases need the file's owner or the capability CAP_LEASE, and a
// local filesystem that grants them.
enum : int {
	GUARDED = 0,
	UNGUARDED_NOT_OWNER = 1,  // not the file's owner, and no CAP_LEASE
	UNGUARDED_NO_LEASES = 2,  // the filesystem or the system grants no leases
};
int unguarded();
// Not DOS's, which joins the commands of a pipe through a temporary file: a
// pipe, read from handles[0] and written through handles[1].
// Returns: 0. Fails: -1.
int pipe(int handles[2]);

// -- files/names.cpp --

// Not DOS's: where a cut of text after n bytes falls once it keeps whole
// characters: n, or the start of the UTF-8 character that n would split, so
// a Linux name cut to 8.3 stays UTF-8; text that is no UTF-8 there (a DOS
// code page's bytes) is cut after n bytes, as DOS cuts it. text[n] must lie
// within the text.
// Returns: the length to keep, never more than n.
size_t whole_chars(const char *text, size_t n);

// -- files/entries.cpp --

// Not DOS's: deletes the file path names only while it is the very file
// open as handle and still empty, so output that nothing reached leaves no
// file behind and a file put in its place meanwhile is never touched.
// Returns: 0 when it went. Fails: -1.
int discard(const char *path, int handle);

// -- files/where.cpp --

// Not DOS's: where path lands on Linux, and why no ordinary file that opens
// for reading stands there, for a message that names both. The Linux path
// looked for goes into linux_path[linux_size] (for a missing file, its directory
// and the name as written; empty when there is none, as on an unmapped
// drive), and the reason into why[why_size]: "no such file", "a directory
// on the way is missing", "drive C: is not mapped (DOS_DRIVE_C is not
// set)", "is a directory", "is a hidden file", "cannot be read (permission
// denied)" and the like.
// Returns: 0 with why empty when an ordinary readable file is there; 1 with
// why "is a device, not a file" for a character device, which a text stream
// reads and a handle never opens.
// Fails: -1, why saying why.
int where(const char *path, char *linux_path, int linux_size, char *why, int why_size);
// Not DOS's: text as a line on standard error or in the system log may
// show it, into buf[size]: every byte that is no printable UTF-8 character
// (a control character, DEL, a C1 control, the separators U+2028 and
// U+2029, invalid UTF-8) as \xHH, lower-case hex; all else as it is. Cut
// before the character or escape that would not fit. A null text is empty.
// Returns: buf.
const char *visible(const char *text, char *buf, int size);

// -- files/secret.cpp --

// Not DOS's, which has no owners: reads at most size bytes from the start
// of the file path names (resolved as any path) into buf, for a program
// that keeps a secret in it, on the same descriptor it checked, with no
// stream buffer holding a copy. The file is read only when no one but root
// and the running user can change it, as OpenSSH's StrictModes has it:
// the file and every directory above it (symbolic links resolved) are
// owned by root or the running user, and are writable by neither group nor
// others; a directory with the sticky bit (/tmp) may be, since no one else
// can then rename or remove what root or the running user owns in it.
// Returns: the count of bytes read, with *shared set when others can read
// the file (its mode has 004).
// Fails: -1 when it is missing, no ordinary file (a directory, a FIFO, a
// device; never waited for) or cannot be read (dos::where tells why); -2
// when someone else could change it, why[why_size] saying which file or
// directory and how: "can be changed by its group (mode 0660; chmod g-w)",
// "directory /srv/bbs can be changed by others (mode 0777; chmod o-w)", "is
// owned by uid 1000, neither root nor the running user (uid 0)".
int read_secret(const char *path, char *buf, int size, bool *shared, char *why, int why_size);

// Not DOS's: crypt(3) (libcrypt's crypt_rn) of text with the method and
// salt that setting (a hash, or its beginning) names, into out[size]; its
// working memory is wiped before it returns.
// Returns: 0.
// Fails: -1 when setting names no method libcrypt has, or is malformed, or
// the hash does not fit.
int crypt_text(const char *text, const char *setting, char *out, int size);

// Not DOS's: makes this process undumpable (prctl PR_SET_DUMPABLE 0), so
// that neither a core dump nor a process of the same user (a debugger,
// /proc/PID/mem) can read a secret it holds; only root still can. Called
// before the secret is read.
// Returns: 0. Fails: -1 when Linux refuses.
int keep_secret();
// Not DOS's: sets n bytes at p to 0 (explicit_bzero), a store the compiler
// may not drop even though nothing reads the memory afterwards.
void wipe(void *p, unsigned n);

// -- files/syslog.cpp --

// Not DOS's: one message to the system's log of logins and refusals, as
// login and sshd leave them: a datagram to /dev/log as syslog(3) writes it
// ("<PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT", facility authpriv, the local
// time), or on a stream socket there with its terminator. Never waits: a
// log that has no room for it at once (a reader that stalls), or refuses
// it, gets nothing and the line is counted as dropped. text goes as it is
// (dos::visible makes a host's values safe first); the line is cut at 1023
// bytes.
// Returns: 0 when the log took it; 1 when no log socket listens (nothing
// is sent, and that is no error).
// Fails: -1 when it was dropped.
enum : int {
	AUDIT_INFO = 0,    // a success
	AUDIT_NOTICE = 1,  // a refusal
};
int audit(const char *tag, int severity, const char *text);
// Not DOS's: the count of lines audit (and a fatal signal's line) dropped
// in this run, and, when there were some, why the last one went
// (strerror(3)'s text) in *why (null when none; why may be null).
int audit_drops(const char **why);

// -- terminal/restore.cpp --

// Not DOS's: arms one line for the system's log that a fatal signal sends
// (as audit does, under tag with severity) before it ends the program,
// after the terminals are put back: before, the signal's name ("SIGTERM",
// "SIGRTMIN+2"), after; the time is put in then. The signals are handled
// from this call on, as if a terminal had been taken. A later call replaces
// the line; a null before disarms it (a program that has logged its outcome
// itself). A line over 1023 bytes is not armed.
void audit_at_signal(const char *tag, int severity, const char *before, const char *after);

// -- terminal/keyboard.cpp --

// Not DOS's: takes the keyboard now. A program that reads keys calls it at
// its start, so that keys typed early are neither shown nor held for a
// whole line; once taken (or once standard input became a port), later
// calls do nothing.
void take_keyboard();

// -- terminal/wait.cpp: a limit on the idle wait --

// Not DOS's, whose programs count BIOS ticks themselves: from this call on,
// when seconds pass without input (a key, or a caller's data byte; a telnet
// command is none), the sleep of kbhit() and of the port status ends at
// that moment, and no later one sleeps; idle_over then says so. The one
// wake-up at the limit is the only one while nothing comes. 0, or more than
// IDLE_LIMIT_MAX: no limit, as before the first call.
enum : long { IDLE_LIMIT_MAX = 999999 };
void set_idle_limit(long seconds);
// Not DOS's.
// Returns: true once the limit has passed with no input since the last one.
bool idle_over();

// -- terminal/serial.cpp --

// Not DOS's: why port index (0 = COM1) could not be opened, as a short text
// for a report ("No such file or directory", "descriptor 9 is not open",
// "the DOOR32.SYS says the console is the caller"). An index outside 0-3
// names no port and says so.
// Returns: the text; null while the port opened or before its first use.
const char *com_failure(int index);
// Not DOS's: the caller's address on a socket port, for a log line: "ADDRESS
// port N" for TCP (IPv4 or IPv6; an IPv4 caller on a dual-stack socket as
// IPv4, never ::ffff:a.b.c.d), the path of a Unix socket that has one,
// into buf[size]; on an unnamed socket (socat's EXEC hands over a
// socketpair) the numeric SOCAT_PEERADDR and SOCAT_PEERPORT socat set.
// Never opens the port.
// Returns: 0.
// Fails: -1 when the port is not open, not a socket, has no address or it
// does not fit.
int com_peer(int index, char *buf, int size);

}  // namespace dos
