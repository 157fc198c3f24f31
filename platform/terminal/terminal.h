// terminal.h: what the terminal half's console, keyboard, serial, handover and wait modules share (their pure pieces: codes.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::detail {

// ---- wait.cpp: the idle wait, the restores run at every exit, shared helpers ----

// Descriptors the idle wait sleeps on: the keyboard and the four ports.
enum : int {
	WAIT_KEYBOARD = 0,
	WAIT_PORT = 1,  // WAIT_PORT + index, for COM1 to COM4
	WAIT_SLOTS = 5,
};

// Puts fd in the wait set under slot; -1 takes the slot out (end of input, hang-up).
void wait_watch(int slot, int fd);
// A slot whose input is known to be waiting unread (a port holding bytes the
// program does not take while carrier is absent) is left out of the wait, so
// the wait does not wake at once forever.
void wait_pending(int slot, bool pending);
// A key test or port status that found nothing: after a run of these, sleeps
// in poll() on the wait set for at most one BIOS tick (about 55 ms).
void idle();
// A key test or port status that found input: the next idle run starts over.
void busy();
// True when nothing is left to wait for: the keyboard has ended (or was
// never there) and every port opened has hung up with all its bytes read,
// or could not be opened. Nothing can arrive any more.
bool wait_nothing_left();

// Registers fn to run once at exit and before a signal whose default action
// ends the program is re-raised (every one of them, the real-time ones
// included, unless whoever started us ignores it; a crash signal only while
// nothing else handles it), so the exit status shows the signal; the last
// registered runs first. fn must be async-signal-safe. At most 8.
void at_restore(void (*fn)());
// Registers a terminal mode the program keeps on while it runs: off (may be
// null) runs before a stop signal (SIGTSTP, SIGTTIN, SIGTTOU) stops the
// program, on after it continues (SIGCONT, after SIGSTOP too). Both must be
// async-signal-safe and set a terminal only while owns_terminal says so.
// At most 8.
void at_stop(void (*off)(), void (*on)());
// False while the terminal behind fd has another process group in the
// foreground (the program is a background job): its settings are the
// shell's then. True for a terminal that is not our controlling one.
bool owns_terminal(int fd);
// Milliseconds on the monotonic clock, for bounded waits.
long now_ms();
// fd itself when it is above the standard descriptors; else a copy above
// them (close-on-exec) with fd closed, so that a line or the terminal never
// stands where the keyboard or standard output would take it for theirs;
// -1 when no copy can be made.
int off_standard(int fd);

// ---- console.cpp ----------------------------------------------------------------

// Bytes the console read from the terminal while waiting for its cursor
// report that were not part of it: typed keys, handed to the keyboard.
extern void (*stray_input)(const unsigned char *bytes, size_t n);

// ---- keyboard.cpp ---------------------------------------------------------------

// Standard input turned out to be a port (fd:0): no more keys from it.
void keyboard_release();

// ---- handover.cpp: the DOS_COMn values by which today's hosts hand over a caller --

// Takes telnet:, door32:, tcp: and unix: off a DOS_COMn value. *telnet is
// set when the line carries a telnet stream. Returns what is left to open
// as before, a device path or "fd:N" (the value's own tail, or buf[size]
// holding the handle of a DOOR32.SYS); or null, with *fd the socket
// connected for tcp: or unix: (close-on-exec), or -1 when the value names
// no port: a DOOR32.SYS of type 0 (the console is the caller), a drop file
// that cannot be used, a connection that failed.
const char *handover(const char *value, bool *telnet, int *fd, char *buf, size_t size);

// The descriptor a DOOR32.SYS names by its first two lines (as read, line
// ends included): the handle for comm types 1 (serial) and 2 (telnet); -1
// for type 0 (local) and for anything that is not a type and a handle.
int door32_handle(const char *line1, const char *line2);

}  // namespace dos::detail
