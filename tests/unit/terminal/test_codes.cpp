// test_codes.cpp: key sequences to PC key codes, the cursor report among the keys, colours, CP437 glyphs, the BIOS port status word.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/codes.h"

namespace {

using dos::detail::decode_key;
using dos::detail::Keys;

// Feeds tables of inputs to the terminal layer's conversions and compares the results; no terminal
// or serial port is opened. Received bytes go to decode_key for key codes, and to
// parse_cursor_report or report_scan for cursor reports: the first looks at the start of a whole
// buffer, the second takes one byte per call and keeps its state in the caller's buffer and count.
// The remaining tests turn colours into SGR sequences, CP437 bytes into UTF-8, and two samples of
// a line into one status word.
TEST(Codes, KeySequencesDecodeToPcCodes)
{
	struct Case {
		const char *in;
		// Whether the input ends here. A lone ESC that may still grow uses 0 bytes and gives no
		// code; as final input it is the Escape key. With a final ESC [ only the ESC is used, and
		// the bracket is left for the next call.
		bool final;
		size_t used;
		// Extended keys are two bytes, a zero and then the scan code: cursor up is 0, 0x48. A
		// complete sequence that stands for no key, such as ESC [99~, is used up but gives
		// nothing.
		std::string codes;
	} cases[] = {
		{"a", false, 1, "a"},
		{"\r", false, 1, "\r"},
		{"\x03", false, 1, "\x03"},
		{"\xe9", false, 1, "\xe9"},
		{"\x1b", true, 1, "\x1b"},
		{"\x1b", false, 0, ""},
		{"\x1b[", false, 0, ""},
		{"\x1b[1", false, 0, ""},
		{"\x1b[", true, 1, "\x1b"},
		{"\x1bx", false, 1, "\x1b"},
		{"\x1b[A", false, 3, std::string("\0\x48", 2)},
		{"\x1b[B", false, 3, std::string("\0\x50", 2)},
		{"\x1b[C", false, 3, std::string("\0\x4d", 2)},
		{"\x1b[D", false, 3, std::string("\0\x4b", 2)},
		{"\x1bOA", false, 3, std::string("\0\x48", 2)},
		{"\x1b[1;5A", false, 6, std::string("\0\x48", 2)},
		{"\x1b[H", false, 3, std::string("\0\x47", 2)},
		{"\x1b[F", false, 3, std::string("\0\x4f", 2)},
		{"\x1b[1~", false, 4, std::string("\0\x47", 2)},
		{"\x1b[2~", false, 4, std::string("\0\x52", 2)},
		{"\x1b[3~", false, 4, std::string("\0\x53", 2)},
		{"\x1b[4~", false, 4, std::string("\0\x4f", 2)},
		{"\x1b[5~", false, 4, std::string("\0\x49", 2)},
		{"\x1b[6~", false, 4, std::string("\0\x51", 2)},
		{"\x1bOP", false, 3, std::string("\0\x3b", 2)},
		{"\x1bOS", false, 3, std::string("\0\x3e", 2)},
		{"\x1b[11~", false, 5, std::string("\0\x3b", 2)},
		{"\x1b[15~", false, 5, std::string("\0\x3f", 2)},
		{"\x1b[17~", false, 5, std::string("\0\x40", 2)},
		{"\x1b[21~", false, 5, std::string("\0\x44", 2)},
		{"\x1b[23~", false, 5, std::string("\0\x85", 2)},
		{"\x1b[24~", false, 5, std::string("\0\x86", 2)},
		{"\x1b[15;2~", false, 7, std::string("\0\x3f", 2)},
		{"\x1b[[A", false, 4, std::string("\0\x3b", 2)},
		{"\x1b[[E", false, 4, std::string("\0\x3f", 2)},
		{"\x1b[Z", false, 3, std::string("\0\x0f", 2)},
		{"\x1b[99~", false, 5, ""},
		{"\x1b[200~", false, 6, ""},
		{"\x1b[Ab", false, 3, std::string("\0\x48", 2)},
	};
	for (const Case &c : cases) {
		std::string in(c.in);
		if (in.empty())
			in.push_back('\0');
		Keys k = decode_key((const unsigned char *)in.data(), in.size(), c.final);
		EXPECT_EQ(k.used, c.used) << testing::PrintToString(in);
		// Built from the count k.n, because the leading zero of an extended key would end a C
		// string at once.
		EXPECT_EQ(std::string((const char *)k.code, size_t(k.n)), c.codes) << testing::PrintToString(in);
	}
}

TEST(Codes, CursorReport)
{
	struct Case {
		const char *in;
		// The report's length in bytes, 0 while the input may still become a report, -1 when it
		// cannot. In the second case 6 bytes are the report and xyz is left over.
		int len, row, col;
	} cases[] = {
		{"\x1b[12;40R", 8, 12, 40},
		{"\x1b[1;1Rxyz", 6, 1, 1},
		{"\x1b[12;4", 0, 0, 0},
		{"\x1b", 0, 0, 0},
		{"\x1b[A", -1, 0, 0},
		{"\x1b[;5R", -1, 0, 0},
		{"a", -1, 0, 0},
	};
	for (const Case &c : cases) {
		int row = 0, col = 0;
		std::string in(c.in);
		EXPECT_EQ(dos::detail::parse_cursor_report((const unsigned char *)in.data(), in.size(), &row, &col), c.len) << c.in;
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
		{"a report", "\x1b[7;1R", 5},
		{"keys after it are not taken", "\x1b[7;1Rls\r", 5},
		{"keys in front of it", "ab\x1b[12;40R", 9},
		{"a cursor key in front", "\x1b[A\x1b[3;4R", 8},
		{"ESC inside a broken one starts again", "\x1b[1;\x1b[2;3R", 9},
		{"ESC ESC", "\x1b\x1b[2;3R", 6},
		{"only a beginning", "\x1b[7;1", -1},
		{"no digits", "\x1b[;1R", -1},
		{"nothing like one", "hello", -1},
		{"too long to be waited for", "\x1b[" + std::string(40, '1') + ";1R", -1},
	};
	for (const Case &c : cases) {
		// The scan's state between calls. It is smaller than the longest input, whose 40 digits
		// must not push n past 24.
		unsigned char buf[24];
		size_t n = 0;
		int at = -1;
		for (size_t i = 0; i < c.in.size(); i++) {
			if (dos::detail::report_scan(buf, sizeof buf, &n, (unsigned char)c.in[i])) {
				at = int(i);
				break;
			}
			EXPECT_LE(n, sizeof buf) << c.name;
		}
		EXPECT_EQ(at, c.ends_at) << c.name;
	}
}

TEST(Codes, DosColoursToSgr)
{
	struct Case {
		// The low four bits are the colour and 128 is blink. DOS and SGR swap red and blue, so 1
		// becomes 34 and 4 becomes 31; 8 to 15 use the bright codes from 90. Thus 128 + 12 is
		// bright red, 91, with blink, 5.
		int colour;
		const char *sgr;
	} cases[] = {
		{0, "\x1b[30;25m"},   // black
		{1, "\x1b[34;25m"},   // blue
		{4, "\x1b[31;25m"},   // red
		{6, "\x1b[33;25m"},   // brown
		{7, "\x1b[37;25m"},   // light grey
		{8, "\x1b[90;25m"},   // dark grey
		{14, "\x1b[93;25m"},  // yellow
		{15, "\x1b[97;25m"},  // white
		{128 + 12, "\x1b[91;5m"},
	};
	for (const Case &c : cases) {
		char out[16];
		size_t n = dos::detail::sgr_for_color(c.colour, out, sizeof out);
		EXPECT_EQ(std::string(out, n), c.sgr) << c.colour;
	}
}

TEST(Codes, Cp437GlyphsAsUtf8)
{
	struct Case {
		unsigned char c;
		const char *utf8;
	} cases[] = {
		{'A', "A"}, {0x01, "\u263a"}, {0x09, "\u25cb"}, {0x7f, "\u2302"}, {0x82, "\u00e9"},
		{0xb0, "\u2591"}, {0xc9, "\u2554"}, {0xe1, "\u00df"}, {0xfe, "\u25a0"}, {0xff, "\u00a0"},
	};
	for (const Case &c : cases) {
		char out[4];
		size_t n = dos::detail::cp437_utf8(c.c, out);
		// The returned length sets the end of the text: two bytes for 0x82, three for 0x01.
		EXPECT_EQ(std::string(out, n), c.utf8) << int(c.c);
	}
}

using dos::detail::LineSample;
using dos::detail::status_word;

// The base most cases vary: CTS 0x10, DSR 0x20 and DCD 0x80 in the low byte, both transmitter
// bits, 0x60, in the high byte, together 0x60B0.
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
	// Counters present but at zero, so every count in all has moved by one. That sets the ring's
	// trailing edge bit too, although ri is on in the newer sample.
	LineSample counted_none{};
	counted_none.counters = true;

	LineSample ri_on = carrier_idle();
	ri_on.ri = true;
	// Without counters a change shows only as a difference between the samples: DCD's 0x80 goes
	// and its change bit 0x08 comes, so 0xB0 becomes 0x38.
	LineSample dropped = carrier_idle();
	dropped.dcd = false;
	LineSample data = carrier_idle();
	data.data_ready = true;
	// A line that toggled twice between reads: same state, counters moved.
	LineSample toggled = carrier_idle();
	toggled.counters = true;
	toggled.n_dcd = 2;
	toggled.n_cts = 4;
	LineSample toggled_before = carrier_idle();
	toggled_before.counters = true;
	// A count that moved sets one bit, however far it moved: overrun 0x02 and framing 0x08 added
	// to 0x60 make 0x6A.
	LineSample errors = toggled_before;
	errors.n_overrun = 1;
	errors.n_frame = 3;
	// Break 0x10 and parity 0x04 added to 0x60 make 0x74.
	LineSample brk = toggled_before;
	brk.n_brk = 1;
	brk.n_parity = 1;

	struct Case {
		const char *name;
		// The order matters: swapping the two samples turns a ring that starts, which sets no edge
		// bit, into one that stops, which sets 0x04.
		LineSample now, before;
		uint16_t want;
	} cases[] = {
		{"nothing at all", none, none, 0x0000},
		{"every bit", all, counted_none, 0xFFFF},
		{"carrier, DSR, CTS, transmitter empty", carrier_idle(), carrier_idle(), 0x60B0},
		{"a byte waiting", data, carrier_idle(), 0x61B0},
		{"carrier lost since the last read", dropped, carrier_idle(), 0x6038},
		{"carrier back", carrier_idle(), dropped, 0x60B8},
		{"ring starts: no edge bit", ri_on, carrier_idle(), 0x60F0},
		{"ring stops: trailing edge", carrier_idle(), ri_on, 0x60B4},
		{"lines toggled twice, counted", toggled, toggled_before, 0x60B9},
		{"overrun and framing errors", errors, toggled_before, 0x6AB0},
		{"parity error and break", brk, toggled_before, 0x74B0},
		{"no counters: no error bits", carrier_idle(), carrier_idle(), 0x60B0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(status_word(c.now, c.before), c.want) << c.name;
}

}  // namespace
