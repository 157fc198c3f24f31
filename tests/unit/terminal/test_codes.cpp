// test_codes.cpp: key sequences to PC key codes, the cursor report among the keys, colours, CP437 glyphs, the BIOS port status word.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/codes.h"

namespace {

using dos::detail::decode_key;
using dos::detail::Keys;

// Tables of fixed bytes, colours and line samples are given to the dos::detail functions, and the
// bytes or numbers that come back are compared; the tests open no terminal and no port. Key
// sequences and cursor reports both begin with ESC, so their tests also pin down when input is
// incomplete and when it is something else. report_scan takes one byte per call and keeps its
// progress in the caller's buffer and count. status_word compares two samples of a line, the newer
// given first.
TEST(Codes, KeySequencesDecodeToPcCodes)
{
	struct Case {
		const char *in;
		// True when no more bytes will come. "\x1b[" then gives the ESC key and uses 1 byte,
		// leaving the '[' for the next call; without it the same bytes use 0, as they may still
		// grow into a cursor key.
		bool final = false;
		// 0 means wait for more input. A complete but unknown sequence is still used up:
		// "\x1b[99~" uses 5 bytes and gives no code, so its tail is not taken for typed
		// characters.
		size_t used;
		// An extended key is a 0 followed by a scan code, as 0 and 0x48 for cursor up. These
		// strings are given with their length 2, or they would end at the 0. Modifiers are
		// dropped: "\x1b[1;5A" gives the same pair as "\x1b[A".
		std::string codes;
	} cases[] = {
		{.in = "a", .used = 1, .codes = "a"},
		{.in = "\r", .used = 1, .codes = "\r"},
		{.in = "\x03", .used = 1, .codes = "\x03"},
		{.in = "\xe9", .used = 1, .codes = "\xe9"},
		{.in = "\x1b", .final = true, .used = 1, .codes = "\x1b"},
		{.in = "\x1b", .used = 0, .codes = ""},
		{.in = "\x1b[", .used = 0, .codes = ""},
		{.in = "\x1b[1", .used = 0, .codes = ""},
		{.in = "\x1b[", .final = true, .used = 1, .codes = "\x1b"},
		{.in = "\x1bx", .used = 1, .codes = "\x1b"},
		{.in = "\x1b[A", .used = 3, .codes = std::string("\0\x48", 2)},
		{.in = "\x1b[B", .used = 3, .codes = std::string("\0\x50", 2)},
		{.in = "\x1b[C", .used = 3, .codes = std::string("\0\x4d", 2)},
		{.in = "\x1b[D", .used = 3, .codes = std::string("\0\x4b", 2)},
		{.in = "\x1bOA", .used = 3, .codes = std::string("\0\x48", 2)},
		{.in = "\x1b[1;5A", .used = 6, .codes = std::string("\0\x48", 2)},
		{.in = "\x1b[H", .used = 3, .codes = std::string("\0\x47", 2)},
		{.in = "\x1b[F", .used = 3, .codes = std::string("\0\x4f", 2)},
		{.in = "\x1b[1~", .used = 4, .codes = std::string("\0\x47", 2)},
		{.in = "\x1b[2~", .used = 4, .codes = std::string("\0\x52", 2)},
		{.in = "\x1b[3~", .used = 4, .codes = std::string("\0\x53", 2)},
		{.in = "\x1b[4~", .used = 4, .codes = std::string("\0\x4f", 2)},
		{.in = "\x1b[5~", .used = 4, .codes = std::string("\0\x49", 2)},
		{.in = "\x1b[6~", .used = 4, .codes = std::string("\0\x51", 2)},
		{.in = "\x1bOP", .used = 3, .codes = std::string("\0\x3b", 2)},
		{.in = "\x1bOS", .used = 3, .codes = std::string("\0\x3e", 2)},
		{.in = "\x1b[11~", .used = 5, .codes = std::string("\0\x3b", 2)},
		{.in = "\x1b[15~", .used = 5, .codes = std::string("\0\x3f", 2)},
		{.in = "\x1b[17~", .used = 5, .codes = std::string("\0\x40", 2)},
		{.in = "\x1b[21~", .used = 5, .codes = std::string("\0\x44", 2)},
		{.in = "\x1b[23~", .used = 5, .codes = std::string("\0\x85", 2)},
		{.in = "\x1b[24~", .used = 5, .codes = std::string("\0\x86", 2)},
		{.in = "\x1b[15;2~", .used = 7, .codes = std::string("\0\x3f", 2)},
		{.in = "\x1b[[A", .used = 4, .codes = std::string("\0\x3b", 2)},
		{.in = "\x1b[[E", .used = 4, .codes = std::string("\0\x3f", 2)},
		{.in = "\x1b[Z", .used = 3, .codes = std::string("\0\x0f", 2)},
		{.in = "\x1b[99~", .used = 5, .codes = ""},
		{.in = "\x1b[200~", .used = 6, .codes = ""},
		{.in = "\x1b[Ab", .used = 3, .codes = std::string("\0\x48", 2)},
	};
	for (const Case &c : cases) {
		std::string in(c.in);
		if (in.empty())
			in.push_back('\0');
		Keys k = decode_key((const unsigned char *)in.data(), in.size(), c.final);
		EXPECT_EQ(k.used, c.used) << testing::PrintToString(in);
		// Built from the count n, because a code may begin with a 0 byte. PrintToString escapes
		// the input, so a failure message does not send raw sequences to the terminal.
		EXPECT_EQ(std::string((const char *)k.code, size_t(k.n)), c.codes) << testing::PrintToString(in);
	}
}

// The result has three meanings: a positive length for a whole report, 0 for a beginning that may
// still become one, -1 for bytes that cannot. "\x1b[1;1Rxyz" gives 6, so the three keys after the
// report stay in the input.
TEST(Codes, CursorReport)
{
	struct Case {
		const char *in;
		int len, row, col;
	} cases[] = {
		{.in = "\x1b[12;40R", .len = 8, .row = 12, .col = 40},
		{.in = "\x1b[1;1Rxyz", .len = 6, .row = 1, .col = 1},
		{.in = "\x1b[12;4", .len = 0, .row = 0, .col = 0},
		{.in = "\x1b", .len = 0, .row = 0, .col = 0},
		{.in = "\x1b[A", .len = -1, .row = 0, .col = 0},
		{.in = "\x1b[;5R", .len = -1, .row = 0, .col = 0},
		{.in = "a", .len = -1, .row = 0, .col = 0},
	};
	for (const Case &c : cases) {
		// Both start at 0, and the rows with a result of 0 or -1 expect them to be 0 afterwards
		// too.
		int row = 0, col = 0;
		std::string in(c.in);
		EXPECT_EQ(dos::detail::parse_cursor_report((const unsigned char *)in.data(), in.size(), &row, &col),
		          c.len)
			<< c.in;
		EXPECT_EQ(row, c.row) << c.in;
		EXPECT_EQ(col, c.col) << c.in;
	}
}

// The cursor report owed at exit, searched for byte by byte: the byte at
// which it is complete, so nothing after it is taken.
TEST(Codes, LateCursorReportScan)
{
	struct Case {
		const char *name;
		std::string in;
		int ends_at;  // index of the byte that completes a report, -1 for none
	} cases[] = {
		{.name = "a report", .in = "\x1b[7;1R", .ends_at = 5},
		{.name = "keys after it are not taken", .in = "\x1b[7;1Rls\r", .ends_at = 5},
		{.name = "keys in front of it", .in = "ab\x1b[12;40R", .ends_at = 9},
		{.name = "a cursor key in front", .in = "\x1b[A\x1b[3;4R", .ends_at = 8},
		{.name = "ESC inside a broken one starts again", .in = "\x1b[1;\x1b[2;3R", .ends_at = 9},
		{.name = "ESC ESC", .in = "\x1b\x1b[2;3R", .ends_at = 6},
		{.name = "only a beginning", .in = "\x1b[7;1", .ends_at = -1},
		{.name = "no digits", .in = "\x1b[;1R", .ends_at = -1},
		{.name = "nothing like one", .in = "hello", .ends_at = -1},
		{.name = "too long to be waited for", .in = "\x1b[" + std::string(40, '1') + ";1R", .ends_at = -1},
	};
	for (const Case &c : cases) {
		// The scan's state between bytes. The row with 40 digits is longer than these 24 bytes, so
		// it shows that an overlong beginning is given up and not written past the end.
		unsigned char buf[24];
		size_t n = 0;
		int at = -1;
		for (size_t i = 0; i < c.in.size(); i++) {
			// In "\x1b[1;\x1b[2;3R" the ESC at index 4 drops what was collected and starts a new
			// report, which the R at index 9 completes.
			if (dos::detail::report_scan(buf, sizeof buf, &n, (unsigned char)c.in[i])) {
				at = int(i);
				break;
			}
			EXPECT_LE(n, sizeof buf) << c.name;
		}
		EXPECT_EQ(at, c.ends_at) << c.name;
	}
}

// DOS counts blue as 1 and red as 4, SGR the other way round, so 1 becomes 34 and 4 becomes 31.
// Colours 8 to 15 use the bright codes from 90, and 128 added means blink: 140 is 128 + 8 + 4,
// bright red blinking, "91;5". Without blink, 25 turns off what an earlier colour may have set.
TEST(Codes, DosColoursToSgr)
{
	struct Case {
		int colour;
		const char *sgr;
	} cases[] = {
		{.colour = 0, .sgr = "\x1b[30;25m"},   // black
		{.colour = 1, .sgr = "\x1b[34;25m"},   // blue
		{.colour = 4, .sgr = "\x1b[31;25m"},   // red
		{.colour = 6, .sgr = "\x1b[33;25m"},   // brown
		{.colour = 7, .sgr = "\x1b[37;25m"},   // light grey
		{.colour = 8, .sgr = "\x1b[90;25m"},   // dark grey
		{.colour = 14, .sgr = "\x1b[93;25m"},  // yellow
		{.colour = 15, .sgr = "\x1b[97;25m"},  // white
		{.colour = 128 + 12, .sgr = "\x1b[91;5m"},
	};
	for (const Case &c : cases) {
		char out[16];
		size_t n = dos::detail::sgr_for_color(c.colour, out, sizeof out);
		EXPECT_EQ(std::string(out, n), c.sgr) << c.colour;
	}
}

// Codes below 32 are expected as the glyphs the PC draws, not as controls: 9 is a circle and no
// tab.
TEST(Codes, Cp437GlyphsAsUtf8)
{
	struct Case {
		unsigned char c;
		const char *utf8;
	} cases[] = {
		{.c = 'A', .utf8 = "A"},       {.c = 0x01, .utf8 = "\u263a"}, {.c = 0x09, .utf8 = "\u25cb"},
		{.c = 0x7f, .utf8 = "\u2302"}, {.c = 0x82, .utf8 = "\u00e9"}, {.c = 0xb0, .utf8 = "\u2591"},
		{.c = 0xc9, .utf8 = "\u2554"}, {.c = 0xe1, .utf8 = "\u00df"}, {.c = 0xfe, .utf8 = "\u25a0"},
		{.c = 0xff, .utf8 = "\u00a0"},
	};
	for (const Case &c : cases) {
		// The longest glyphs here take three bytes in UTF-8. The string is built from the returned
		// length, so no terminator is relied on.
		char out[4];
		size_t n = dos::detail::cp437_utf8(c.c, out);
		EXPECT_EQ(std::string(out, n), c.utf8) << int(c.c);
	}
}

using dos::detail::LineSample;
using dos::detail::status_word;

// The quiet line the other samples are varied from. Its word is 0x60B0: 0x4000 and 0x2000 for the
// empty transmitter, 0x80 carrier, 0x20 DSR, 0x10 CTS.
LineSample carrier_idle()
{
	LineSample s{};
	s.cts = s.dsr = s.dcd = true;
	s.thr_empty = s.tsr_empty = true;
	return s;
}

TEST(Codes, StatusWordFromTwoSamples)
{
	LineSample none{};
	LineSample all{};
	all.cts = all.dsr = all.ri = all.dcd = true;
	all.counters = true;
	all.n_cts = all.n_dsr = all.n_rng = all.n_dcd = 1;
	all.n_overrun = all.n_parity = all.n_frame = all.n_brk = 1;
	all.data_ready = all.thr_empty = all.tsr_empty = all.timeout = true;
	// The sample before "every bit": all counts at 0 with counters set, so that each count in all
	// has risen by 1 between the two.
	LineSample counted_none{};
	counted_none.counters = true;

	LineSample ri_on = carrier_idle();
	ri_on.ri = true;
	// Losing carrier takes away 0x80 and adds the change bit 0x08: 0x60B0 becomes 0x6038. With the
	// two samples swapped carrier is back, and the word is 0x60B8.
	LineSample dropped = carrier_idle();
	dropped.dcd = false;
	LineSample data = carrier_idle();
	data.data_ready = true;
	// A line that toggled twice between reads: same state, counters moved.
	LineSample toggled = carrier_idle();
	// The levels equal those before, so only the risen counts can show the changes: 0x08 for
	// carrier and 0x01 for CTS make 0x60B9.
	toggled.counters = true;
	toggled.n_dcd = 2;
	toggled.n_cts = 4;
	LineSample toggled_before = carrier_idle();
	toggled_before.counters = true;
	// Each kind of error sets one bit however far its count rose: one overrun (0x0200) and three
	// framing errors (0x0800) turn 0x60B0 into 0x6AB0.
	LineSample errors = toggled_before;
	errors.n_overrun = 1;
	errors.n_frame = 3;
	LineSample brk = toggled_before;
	brk.n_brk = 1;
	brk.n_parity = 1;

	struct Case {
		const char *name;
		LineSample now, before;
		uint16_t want;
	} cases[] = {
		{.name = "nothing at all", .now = none, .before = none, .want = 0x0000},
		{.name = "every bit", .now = all, .before = counted_none, .want = 0xFFFF},
		{.name = "carrier, DSR, CTS, transmitter empty",
	     .now = carrier_idle(),
	     .before = carrier_idle(),
	     .want = 0x60B0},
		{.name = "a byte waiting", .now = data, .before = carrier_idle(), .want = 0x61B0},
		{.name = "carrier lost since the last read",
	     .now = dropped,
	     .before = carrier_idle(),
	     .want = 0x6038},
		{.name = "carrier back", .now = carrier_idle(), .before = dropped, .want = 0x60B8},
		{.name = "ring starts: no edge bit", .now = ri_on, .before = carrier_idle(), .want = 0x60F0},
		{.name = "ring stops: trailing edge", .now = carrier_idle(), .before = ri_on, .want = 0x60B4},
		{.name = "lines toggled twice, counted", .now = toggled, .before = toggled_before, .want = 0x60B9},
		{.name = "overrun and framing errors", .now = errors, .before = toggled_before, .want = 0x6AB0},
		{.name = "parity error and break", .now = brk, .before = toggled_before, .want = 0x74B0},
		{.name = "no counters: no error bits",
	     .now = carrier_idle(),
	     .before = carrier_idle(),
	     .want = 0x60B0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(status_word(c.now, c.before), c.want) << c.name;
}

}  // namespace
