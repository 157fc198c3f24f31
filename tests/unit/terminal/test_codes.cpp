// test_keys.cpp: key sequences to PC key codes, and the cursor report among the keys.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/codes.h"

namespace {

using dos::detail::decode_key;
using dos::detail::Keys;

TEST(Keys, SequencesDecodeToPcCodes)
{
	struct Case {
		const char *in;
		bool final;
		size_t used;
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
		EXPECT_EQ(std::string((const char *)k.code, size_t(k.n)), c.codes) << testing::PrintToString(in);
	}
}

TEST(Keys, CursorReport)
{
	struct Case {
		const char *in;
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
TEST(Keys, LateCursorReportScan)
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

}  // namespace
