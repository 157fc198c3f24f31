// terminal.h: what the terminal half's console, keyboard, serial and wait modules share (their pure pieces: codes.h).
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

}  // namespace dos::detail
