// terminal.h: what the console, keyboard, serial and wait modules share, and the pure pieces they are built from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::detail {

// ---- wait.cpp: the idle wait and the restores run at every exit ---------------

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

// ---- console.cpp ---------------------------------------------------------------

// Bytes the console read from the terminal while waiting for its cursor
// report that were not part of it: typed keys, handed to the keyboard.
extern void (*stray_input)(const unsigned char *bytes, size_t n);

// The SGR sequence for a DOS attribute's foreground and blink into out[size]:
// "\x1b[" then 30-37 or 90-97, ";5" or ";25", "m". Returns its length.
size_t sgr_for_color(int color, char *out, size_t size);

// The UTF-8 form of a code page 437 glyph into out (at most 3 bytes); its length.
size_t cp437_utf8(unsigned char c, char out[4]);

// Parses a cursor position report ESC [ row ; col R at the start of buf.
// Returns its length with row and col filled, 0 when buf holds only a prefix
// of one, -1 when buf does not begin with one.
int parse_cursor_report(const unsigned char *buf, size_t n, int *row, int *col);

// Feeds the next byte from the terminal to a search for a cursor report,
// buf[*n] (size bytes at most) holding what may still begin one. True when b
// completes a report (buf is then empty); bytes that cannot be part of one
// are dropped.
bool report_scan(unsigned char *buf, size_t size, size_t *n, unsigned char b);

// ---- keyboard.cpp: its key decoder, inline so testing it takes no terminal -----

// Standard input turned out to be a port (fd:0): no more keys from it.
void keyboard_release();

// PC scan codes of the keys without a character code.
enum : uint8_t {
	SCAN_F1 = 0x3B,  // F1-F10 are 3Bh-44h
	SCAN_F11 = 0x85,
	SCAN_F12 = 0x86,
	SCAN_HOME = 0x47,
	SCAN_UP = 0x48,
	SCAN_PGUP = 0x49,
	SCAN_LEFT = 0x4B,
	SCAN_RIGHT = 0x4D,
	SCAN_END = 0x4F,
	SCAN_DOWN = 0x50,
	SCAN_PGDN = 0x51,
	SCAN_INS = 0x52,
	SCAN_DEL = 0x53,
	SCAN_SHIFT_TAB = 0x0F,
};

struct Keys {
	size_t used;  // bytes taken from the input; 0 when more input is needed
	int n;        // codes produced: 0 (a sequence with no PC key), 1 or 2
	uint8_t code[2];
};

// ESC [ sequences ending in '~', by their first parameter.
inline constexpr uint8_t tilde_keys[25] = {
	0, SCAN_HOME, SCAN_INS, SCAN_DEL, SCAN_END, SCAN_PGUP, SCAN_PGDN, SCAN_HOME, SCAN_END, 0,
	0, SCAN_F1, SCAN_F1 + 1, SCAN_F1 + 2, SCAN_F1 + 3, SCAN_F1 + 4, 0,
	SCAN_F1 + 5, SCAN_F1 + 6, SCAN_F1 + 7, SCAN_F1 + 8, SCAN_F1 + 9, 0, SCAN_F11, SCAN_F12,
};

// The key a CSI or SS3 sequence's final letter names, whatever its modifiers.
inline uint8_t letter_key(unsigned char f)
{
	switch (f) {
	case 'A': return SCAN_UP;
	case 'B': return SCAN_DOWN;
	case 'C': return SCAN_RIGHT;
	case 'D': return SCAN_LEFT;
	case 'H': return SCAN_HOME;
	case 'F': return SCAN_END;
	case 'P': return SCAN_F1;
	case 'Q': return SCAN_F1 + 1;
	case 'R': return SCAN_F1 + 2;
	case 'S': return SCAN_F1 + 3;
	case 'Z': return SCAN_SHIFT_TAB;
	default: return 0;
	}
}

inline Keys keys_of(size_t used, int n, uint8_t a = 0, uint8_t b = 0)
{
	Keys k = {used, n, {a, b}};
	return k;
}

inline Keys scan_key(size_t used, uint8_t code)
{
	return code ? keys_of(used, 2, 0, code) : keys_of(used, 0);
}

// Decodes the next key from terminal input: a plain byte is itself, a
// function or cursor key's escape sequence is 0 then its scan code, a lone
// ESC is 27. While more input may follow (final false), a prefix of a
// sequence asks for more (used 0); at the end of what arrived it is taken as
// ESC and the bytes after it.
inline Keys decode_key(const unsigned char *buf, size_t n, bool final)
{
	constexpr unsigned char ESC = 0x1B;
	if (n == 0)
		return keys_of(0, 0);
	if (buf[0] != ESC)
		return keys_of(1, 1, buf[0]);
	// Until the sequence is whole: wait for more, or take the ESC alone.
	Keys partial = final ? keys_of(1, 1, ESC) : keys_of(0, 0);
	if (n < 2)
		return partial;
	if (buf[1] == 'O') {  // SS3: ESC O letter
		if (n < 3)
			return partial;
		return scan_key(3, letter_key(buf[2]));
	}
	if (buf[1] != '[')
		return keys_of(1, 1, ESC);  // ESC then an ordinary key (Alt+key)
	if (n >= 3 && buf[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
		if (n < 4)
			return partial;
		unsigned char f = buf[3];
		return scan_key(4, f >= 'A' && f <= 'E' ? uint8_t(SCAN_F1 + (f - 'A')) : 0);
	}
	// CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, a final 40h-7Eh.
	size_t i = 2;
	unsigned param = 0;
	bool first = true;
	while (i < n && buf[i] >= 0x20 && buf[i] <= 0x3F) {
		if (buf[i] == ';')
			first = false;
		else if (first && buf[i] >= '0' && buf[i] <= '9' && param < 1000)
			param = param * 10 + unsigned(buf[i] - '0');
		i++;
	}
	if (i >= n)
		return partial;
	unsigned char f = buf[i];
	if (f < 0x40 || f > 0x7E)
		return keys_of(1, 1, ESC);  // not a sequence after all
	if (f == '~')
		return scan_key(i + 1, param < sizeof tilde_keys ? tilde_keys[param] : 0);
	return scan_key(i + 1, letter_key(f));
}

// ---- serial.cpp ----------------------------------------------------------------

// One look at a port: its modem lines and the driver's event counters.
struct LineSample {
	bool cts, dsr, ri, dcd;
	bool counters;  // the driver keeps TIOCGICOUNT counters
	uint32_t n_cts, n_dsr, n_rng, n_dcd, n_overrun, n_parity, n_frame, n_brk;
	bool data_ready, thr_empty, tsr_empty, timeout;
};

// The BIOS port status word, modem status in the low byte and line status in
// the high one, from the sample now and the one at the last status read (the
// change bits and the error bits are what happened in between; without
// counters a change is a difference between the two samples).
uint16_t status_word(const LineSample &now, const LineSample &before);

}  // namespace dos::detail
