// test_files.cpp: reading numbered lines through the toolkit's current stream.
#include <gtest/gtest.h>

#include "scratch.h"
#include "tools/tools.h"

namespace {

std::string numbered(int n)
{
	std::string s;
	for (int i = 1; i <= n; i++)
		s += "line" + std::to_string(i) + "\r\n";
	return s;
}

TEST(Files, ReadfilePicksTheNumberedLine)
{
	scratch::Dir d;
	std::string l100(100, 'x');
	l100.replace(79, 1, "Y");  // the 80th character starts the second part
	struct Case {
		const char *what;
		std::string disk;
		int16_t linenum;
		std::string want;
	} cases[] = {
		{"40 lines", numbered(40), 30, "line30"},
		{"12 lines: the last one", numbered(12), 30, "line12"},
		{"last line without line end", "a\r\nb\r\nlast", 3, "last"},
		{"past a last line without line end", "a\r\nlast", 30, "last"},
		{"ends in an empty line", "a\r\nb\r\n\r\n", 3, ""},
		{"past a final empty line", "a\r\nb\r\n\r\n", 9, ""},
		{"empty file", "", 30, ""},
		{"Ctrl-Z first", "\x1A" "a\r\n", 1, ""},
		{"Ctrl-Z mid-file ends it", "a\r\nb\x1A" "c\r\nd\r\n", 30, "b"},
		{"line number 0", numbered(3), 0, ""},
		{"negative line number", numbered(3), -5, ""},
		{"100 characters: first part", l100 + "\r\nnext\r\n", 1, std::string(79, 'x')},
		{"100 characters: the rest", l100 + "\r\nnext\r\n", 2, "Y" + std::string(20, 'x')},
		{"100 characters: then the next line", l100 + "\r\nnext\r\n", 3, "next"},
		{"79 characters: then an empty text", std::string(79, 'z') + "\nnext\n", 2, ""},
		{"78 characters come whole", std::string(78, 'z') + "\nnext\n", 2, "next"},
		{"a CR alone is dropped", "a\rb\r\n", 1, "ab"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("PCBOARD.DAT", k.disk);
		char s[80];
		memset(s, '#', sizeof s);
		Readfile(p.c_str(), s, k.linenum);
		EXPECT_EQ(std::string(s), k.want) << k.what;
		EXPECT_EQ(toolkit.fPr, nullptr) << k.what;
	}
}

TEST(Files, ReadwholelineCountsLinesByTheirLineEnds)
{
	scratch::Dir d;
	const std::string l79(79, 'a'), l80 = std::string(79, 'b') + "Z";
	struct Case {
		const char *what;
		std::string disk;
		int16_t linenum;
		std::string want;
		int16_t fits;
	} cases[] = {
		{"40 lines", numbered(40), 30, "line30", 1},
		{"12 lines: the last one", numbered(12), 30, "line12", 1},
		{"past a last line without line end", "a\r\nlast", 30, "last", 1},
		{"ends in an empty line", "a\r\nb\r\n\r\n", 9, "", 1},
		{"empty file", "", 30, "", 1},
		{"Ctrl-Z mid-file ends it", "a\r\nb\x1A" "c\r\nd\r\n", 30, "b", 1},
		{"line number 0", numbered(3), 0, "", 1},
		{"negative line number", numbered(3), -5, "", 1},
		{"a long line before is one line", std::string(200, 'L') + "\r\nsecond\r\nthird\r\n", 2,
		 "second", 1},
		{"79 characters then the next line", l79 + "\nnext\n", 2, "next", 1},
		{"79 characters fit", l79 + "\r\nnext\n", 1, l79, 1},
		{"79 characters, no line end", "x\n" + l79, 2, l79, 1},
		{"80 characters do not", l80 + "\r\nnext\n", 1, std::string(79, 'b'), 0},
		{"a long last line stands for a later one", "x\n" + l80, 30, std::string(79, 'b'), 0},
		{"a long line before a short one is no matter", l80 + "\nshort", 30, "short", 1},
		{"CRs are no characters", std::string(79, 'c') + "\r\r\r\n", 1, std::string(79, 'c'), 1},
		// a NUL counts only in the line wanted (NulInTheLineWantedMakesTheFileUnreadable)
		{"a NUL in a line before", std::string("a\0b\nnext\n", 9), 2, "next", 1},
		{"a NUL in a line after", std::string("a\r\nb\0\n", 6), 1, "a", 1},
		{"a NUL in a long line before", std::string(40, 'a') + '\0' + std::string(45, 'b') + "\nnext\n", 2,
		 "next", 1},
	};
	for (const Case &k : cases) {
		std::string p = d.put("PCBOARD.DAT", k.disk);
		char s[80];
		memset(s, '#', sizeof s);
		EXPECT_EQ(Readwholeline(p.c_str(), s, k.linenum), k.fits) << k.what;
		EXPECT_EQ(std::string(s), k.want) << k.what;
		EXPECT_EQ(toolkit.fPr, nullptr) << k.what;
	}
	scratch::Child c = scratch::run_child([&] {
		char s[80];
		Readwholeline("X.DAT", s, 30);
	});
	EXPECT_EQ(c.status, 1);
	EXPECT_EQ(c.out, "\a\n\nX.DAT file is not available!\n\n");
}

// A NUL byte in the line a program uses would cut it short, a path to
// another file: the file is as unreadable as one that cannot be opened.
TEST(Files, NulInTheLineWantedMakesTheFileUnreadable)
{
	scratch::Dir d;
	const std::string nul(1, '\0');
	struct Case {
		const char *what;
		std::string disk;
	} cases[] = {
		{"inside line 30", numbered(29) + "C:\\LOGS\\CALLER" + nul + "\\OTHER\r\n" + numbered(3)},
		{"alone on line 30", numbered(29) + nul + "\r\n"},
		{"at the end of line 30, before its line end", numbered(29) + "CALLER" + nul + "\r\nline31\r\n"},
		{"in the last line, which stands for line 30", numbered(11) + "CALLER" + nul + "X"},
		{"in line 30, a line too long", numbered(29) + std::string(40, 'x') + nul + std::string(60, 'y') + "\r\n"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("PCBOARD.DAT", k.disk);
		scratch::Child c = scratch::run_child([&] {
			char s[80];
			Readwholeline(p.c_str(), s, 30);
		});
		EXPECT_EQ(c.status, 1) << k.what;
		EXPECT_EQ(c.out, "\a\n\n" + p + " file is not available!\n\n") << k.what;
	}
}

TEST(Files, ReadfileEndOfStreamLeavesTheBufferAsItWas)
{
	scratch::Dir d;
	Ropenfile(d.put("ONE.TXT", "only\r\n").c_str());
	char s[80] = "keep me";
	Freadline(s);
	EXPECT_STREQ(s, "only");
	memcpy(s, "keep\0me", 8);
	Freadline(s);
	EXPECT_EQ(memcmp(s, "keep\0me", 8), 0);
	Fclosefile();
	EXPECT_EQ(toolkit.fPr, nullptr);
	Freadline(s);  // no file open: nothing happens
	Fclosefile();
}

TEST(Files, ReadfileMissingFileEndsTheProgram)
{
	scratch::Dir d;
	struct Case {
		std::string name;
		int16_t linenum;
	} cases[] = {{"X.DAT", 30}, {d / "NODIR/PCBOARD.DAT", 0}};
	for (const Case &k : cases) {
		scratch::Child c = scratch::run_child([&] {
			char s[80];
			Readfile(k.name.c_str(), s, k.linenum);
		});
		EXPECT_EQ(c.status, 1) << k.name;
		EXPECT_EQ(c.out, "\a\n\n" + k.name + " file is not available!\n\n");
	}
}

TEST(Files, NewToNullEndsAtTheFirstLineFeed)
{
	struct Case {
		const char *in, *out;
	} cases[] = {{"ab\ncd\n", "ab"}, {"abc", "abc"}, {"\n", ""}, {"a\r\n", "a\r"}, {"", ""}};
	for (const Case &k : cases) {
		char buf[16];
		snprintf(buf, sizeof buf, "%s", k.in);
		New_To_Null(buf);
		EXPECT_STREQ(buf, k.out) << k.in;
	}
}

}  // namespace
