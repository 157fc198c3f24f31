// terminal.h: what the terminal half's modules share, grouped by the file that defines each (their pure pieces: codes.h).
//
//   wait.cpp         the idle wait of kbhit() and the port status
//   restore.cpp      at_restore(), at_stop(): the terminals put back at every way out
//   monotonic.cpp    now_ms(): the monotonic clock of every bounded wait
//   descriptors.cpp  off_standard(), owns_terminal()
//   console.cpp      stray_input: keys the console read, handed to the keyboard
//   keyboard.cpp     keyboard_release()
//   handover.cpp     handover(), door32_handle(), handover_failure()
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::detail {

// ---- wait.cpp: the idle wait of kbhit() and the port status -----------------------

// The descriptors the idle wait sleeps on, each under its slot: the
// keyboard's and the four ports'.
enum : int {
	WAIT_KEYBOARD = 0,
	WAIT_PORT = 1,  // WAIT_PORT + index, for COM1 to COM4
	WAIT_SLOTS = 5,
};

// Puts descriptor fd in the wait set under slot; -1 takes the slot out (end
// of input, hang-up). A slot outside the set is ignored, here and by
// wait_pending and wait_ready.
void wait_watch(int slot, int fd);
// A descriptor whose input is known to be waiting unread and that the
// program does not take yet (a port holding bytes while carrier is absent)
// is left out of the poll(2) set, so the wait does not wake at once forever;
// the wait then sleeps one BIOS tick (about 55 ms) at most, so that the port
// is asked again (carrier may come back).
void wait_pending(int slot, bool pending);
// A descriptor whose input has been read ahead and waits for the program to
// take it (a port's bytes with carrier): the wait does not sleep meanwhile.
void wait_ready(int slot, bool ready);
// A kbhit() or port status (slot: WAIT_KEYBOARD, WAIT_PORT + index, or any
// other number for a port outside COM1-COM4) that found nothing. At the
// second such call for the same slot since input last came (by then the
// program has polled, and opened, the keyboard and every port once), sleeps
// in poll(2) on the wait set until input or a hang-up comes, with no
// time-out unless a slot is pending; it does not sleep while input is
// ready, nor with nothing to wait on.
// Returns 1 when it slept and the wait ended for slot (its input or
// hang-up, its pending tick, a signal): asking slot's descriptor again is
// worth it; 0 when it slept and the wait ended for another slot; -1 when it
// did not sleep.
int idle(int slot);
// True when the next idle(slot) is a second call, which sleeps unless input
// is ready or nothing is left to wait on.
bool idle_sleeps(int slot);
// What the last wait saw on slot's descriptor, told once: its poll(2)
// events (0 when the wait ended for another slot), or -1 when unknown (the
// slot was left out, or asked already). A descriptor the wait found
// readable need not be polled again before it is read; whoever reads it
// otherwise asks, so that the news is not taken for what is there now.
short wait_seen(int slot);
// A kbhit() or port status that found input: every slot's next idle() is a
// first call again, and the idle limit counts from now.
void wait_input_came();
// True when nothing is left to wait for: the keyboard has ended (or was
// never there) and every port opened has hung up with all its bytes read,
// or could not be opened. Nothing can arrive any more.
bool wait_nothing_left();

// ---- restore.cpp: the terminals put back at every way out -------------------------

// Registers fn to run once at exit and before a signal whose default action
// ends the program is re-raised (every one of them, the real-time ones
// included, unless whoever started us ignores it; a crash signal only while
// nothing else handles it), so the exit status shows the signal; the last
// registered runs first. fn must be async-signal-safe.
// At most 8: a ninth, or an atexit(3) that fails, aborts the program (a
// restore that could not be kept would leave a terminal raw), so register
// before changing the terminal.
void at_restore(void (*fn)());
// Registers a terminal mode the program keeps on while it runs: off (may be
// null) runs before a stop signal (SIGTSTP, SIGTTIN, SIGTTOU) stops the
// program, on after it continues (SIGCONT, after SIGSTOP too). Both must be
// async-signal-safe and set a terminal only while owns_terminal says so.
// At most 8: a ninth aborts the program, as at_restore's does.
void at_stop(void (*off)(), void (*on)());

// ---- monotonic.cpp ----------------------------------------------------------------

// Milliseconds on the monotonic clock, for bounded waits.
long now_ms();

// ---- descriptors.cpp --------------------------------------------------------------

// False while the terminal behind fd has another process group in the
// foreground (the program is a background job): its settings are the
// shell's then. True for a terminal that is not our controlling one.
bool owns_terminal(int fd);
// fd itself when it is above the standard descriptors; else a copy above
// them (close-on-exec) with fd closed, so that a line or the terminal never
// stands where the keyboard or standard output would take it for theirs.
// Returns -1 when no copy can be made.
int off_standard(int fd);

// ---- console.cpp ------------------------------------------------------------------

// Bytes the console read from the terminal while waiting for its cursor
// report that were not part of it: typed keys, handed to the keyboard.
extern void (*stray_input)(const unsigned char *bytes, size_t n);

// ---- keyboard.cpp -----------------------------------------------------------------

// Standard input turned out to be a port (fd:0): no more keys from it.
void keyboard_release();

// ---- handover.cpp: the DOS_COMn values by which today's hosts hand over a caller --

// Takes telnet:, door32:, tcp: and unix: off a DOS_COMn value. *telnet is
// set when the line carries a telnet stream.
// Returns what is left to open as before, a device path or "fd:N" (the
// value's own tail, or buf[size] holding the handle of a DOOR32.SYS); or
// null, with *fd the socket connected for tcp: or unix: (close-on-exec), or
// -1 when the value names no port: a DOOR32.SYS of type 0 (the console is
// the caller), a drop file that cannot be used, a connection that failed.
const char *handover(const char *value, bool *telnet, int *fd, char *buf, size_t size);

// The descriptor a DOOR32.SYS names by its first two lines (as read, line
// ends included): the handle for comm types 1 (serial) and 2 (telnet);
// DOOR32_CONSOLE for type 0 (local) and for types 1 and 2 with the handle
// -1 (no handle: the console is the caller); -1 for anything that is not a
// type and a handle.
enum : int { DOOR32_CONSOLE = -2 };
int door32_handle(const char *line1, const char *line2);
// Why the last handover named no port, as a short text for a report: the
// drop file cannot be read or names no handle, it says the console is the
// caller, the socket did not take the connection.
const char *handover_failure();

}  // namespace dos::detail
