// codes.h: the terminal half's pure pieces: keys, the cursor report, CP437 glyphs, colours, the port status word, the telnet stream.
//
// Nothing here touches a terminal, a port or the process: each piece turns
// bytes or samples into codes, so it can be tested and fuzzed alone.
// Grouped by the file that defines each:
//
//   codes.cpp   decode_key(), parse_cursor_report(), report_scan(),
//               sgr_for_color(), cp437_utf8(), status_word()
//   telnet.cpp  telnet_decode(), telnet_next(), telnet_encode()
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos::detail {

// ---- codes.cpp: keys, the cursor report, console output, the port status word -----

// -- keys from the terminal --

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

// Decodes the next key from terminal input: a plain byte is itself, a
// function or cursor key's escape sequence is 0 then its scan code, a lone
// ESC is 27. While more input may follow (final false), a prefix of a
// sequence asks for more (used 0); at the end of what arrived it is taken as
// ESC and the bytes after it. Never fails: a sequence with no PC key gives
// no code (n 0) and is still used up.
Keys decode_key(const unsigned char *buf, size_t n, bool final);

// -- the cursor position report --

// Parses a cursor position report ESC [ row ; col R at the start of buf.
// Returns its length with row and col filled, 0 when buf holds only a prefix
// of one, -1 when buf does not begin with one.
int parse_cursor_report(const unsigned char *buf, size_t n, int *row, int *col);

// Feeds the next byte from the terminal to a search for a cursor report,
// buf[*n] (size bytes at most) holding what may still begin one. True when b
// completes a report (buf is then empty); bytes that cannot be part of one
// are dropped.
bool report_scan(unsigned char *buf, size_t size, size_t *n, unsigned char b);

// -- console output --

// The SGR sequence for a DOS attribute's foreground and blink into out[size]:
// "\x1b[" then 30-37 or 90-97, ";5" or ";25", "m". Returns its length:
// cut to size - 1 (still terminated) where out is too small, 0 for size 0.
size_t sgr_for_color(int color, char *out, size_t size);

// The UTF-8 form of a code page 437 glyph into out (at most 3 bytes); its length.
size_t cp437_utf8(unsigned char c, char out[4]);

// -- the port status word --

// One sample of a port: its modem lines and the driver's event counters.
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

// ---- telnet.cpp: the telnet stream of a telnet: port, a state machine on bytes ----

// Where the decoder stands between two reads from the line.
struct Telnet {
	uint8_t state;  // inside a command, an option or a subnegotiation, or 0 in the data
	bool after_cr;  // the last data byte was a CR: a LF or NUL now is its pair
};

// Decodes n bytes from the line into out, which has room for n: the
// caller's data, with IAC IAC as one 0xFF, every command, negotiation and
// subnegotiation dropped, the LF or NUL of a CR pair and every other NUL
// dropped. A sequence cut between two reads goes on in the next. Returns
// the count of data bytes written.
size_t telnet_decode(Telnet &t, const uint8_t *in, size_t n, uint8_t *out);
// Decodes from in[n] only as far as the caller's next data byte, into *c
// (*got set): what comes after it stays on the line for whoever reads it
// next. The LF or NUL pairing with a CR is taken with it when it is in in.
// Returns the count of bytes used: all n when they hold no data byte.
size_t telnet_next(Telnet &t, const uint8_t *in, size_t n, uint8_t *c, bool *got);
// The bytes that carry data byte c to the caller: IAC IAC for 0xFF, else c
// itself. Returns 1 or 2.
size_t telnet_encode(uint8_t c, uint8_t out[2]);

}  // namespace dos::detail
