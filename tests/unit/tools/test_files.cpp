// test_files.cpp: reading numbered lines through the toolkit's current stream.
#include <gtest/gtest.h>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// Each line carries its own number, so the text read back tells which line was picked.
std::string numbered(int n)
{
	std::string s;
	for (int i = 1; i <= n; i++)
		s += "line" + std::to_string(i) + "\r\n";
	return s;
}

// Readfile counts reads of at most 79 characters, not lines. A line of 100 takes two numbers, 79
// characters and then 21, so the line after it is number 3. With exactly 79 the line feed no
// longer fits and makes an empty second read; with 78 it does. Numbers past the end give the last
// read, 0 and below give an empty text.
TEST(Files, ReadfilePicksTheNumberedLine)
{
	scratch::Dir d;
	std::string l100(100, 'x');
	l100.replace(79, 1, "Y");  // the 80th character starts the second part
	struct Case {
		const char *what;
		std::string disk;
		int16_t linenum;
		// Cases that leave this out expect an empty text.
		std::string want = "";
	} cases[] = {
		{.what = "40 lines", .disk = numbered(40), .linenum = 30, .want = "line30"},
		{.what = "12 lines: the last one", .disk = numbered(12), .linenum = 30, .want = "line12"},
		{.what = "last line without line end", .disk = "a\r\nb\r\nlast", .linenum = 3, .want = "last"},
		{.what = "past a last line without line end", .disk = "a\r\nlast", .linenum = 30, .want = "last"},
		{.what = "ends in an empty line", .disk = "a\r\nb\r\n\r\n", .linenum = 3},
		{.what = "past a final empty line", .disk = "a\r\nb\r\n\r\n", .linenum = 9},
		{.what = "empty file", .disk = "", .linenum = 30},
		{.what = "Ctrl-Z first", .disk = "\032a\r\n", .linenum = 1},
		{.what = "Ctrl-Z mid-file ends it", .disk = "a\r\nb\032c\r\nd\r\n", .linenum = 30, .want = "b"},
		{.what = "line number 0", .disk = numbered(3), .linenum = 0},
		{.what = "negative line number", .disk = numbered(3), .linenum = -5},
		{.what = "100 characters: first part",
	     .disk = l100 + "\r\nnext\r\n",
	     .linenum = 1,
	     .want = std::string(79, 'x')},
		{.what = "100 characters: the rest",
	     .disk = l100 + "\r\nnext\r\n",
	     .linenum = 2,
	     .want = "Y" + std::string(20, 'x')},
		{.what = "100 characters: then the next line",
	     .disk = l100 + "\r\nnext\r\n",
	     .linenum = 3,
	     .want = "next"},
		{.what = "79 characters: then an empty text",
	     .disk = std::string(79, 'z') + "\nnext\n",
	     .linenum = 2},
		{.what = "78 characters come whole",
	     .disk = std::string(78, 'z') + "\nnext\n",
	     .linenum = 2,
	     .want = "next"},
		{.what = "a CR alone is dropped", .disk = "a\rb\r\n", .linenum = 1, .want = "ab"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("PCBOARD.DAT", k.disk);
		// Room for 79 characters and the terminator, the size the parts in the table follow from.
		char s[80];
		// The filler has no terminator, so an empty result has to be written by Readfile itself
		// and cannot be left over.
		memset(s, '#', sizeof s);
		Readfile(p.c_str(), s, k.linenum);
		EXPECT_EQ(std::string(s), k.want) << k.what;
		// The stream is shared by the whole toolkit; a pointer left here would reach the next call
		// that uses it.
		EXPECT_EQ(toolkit.fPr, nullptr) << k.what;
	}
}

TEST(Files, ReadwholelineCountsLinesByTheirLineEnds)
{
	scratch::Dir d;
	// The 80th character is a Z, so a result of 79 b's shows that exactly the last one was cut
	// off.
	const std::string l79(79, 'a'), l80 = std::string(79, 'b') + "Z";
	struct Case {
		const char *what;
		std::string disk;
		int16_t linenum;
		std::string want = "";
		// The expected return value: 1 when the line is whole in the buffer, 0 when only its first
		// 79 characters are. Only the line delivered matters, not a longer one before it.
		int16_t fits = 1;
	} cases[] = {
		{.what = "40 lines", .disk = numbered(40), .linenum = 30, .want = "line30"},
		{.what = "12 lines: the last one", .disk = numbered(12), .linenum = 30, .want = "line12"},
		{.what = "past a last line without line end", .disk = "a\r\nlast", .linenum = 30, .want = "last"},
		{.what = "ends in an empty line", .disk = "a\r\nb\r\n\r\n", .linenum = 9},
		{.what = "empty file", .disk = "", .linenum = 30},
		{.what = "Ctrl-Z mid-file ends it", .disk = "a\r\nb\032c\r\nd\r\n", .linenum = 30, .want = "b"},
		{.what = "line number 0", .disk = numbered(3), .linenum = 0},
		{.what = "negative line number", .disk = numbered(3), .linenum = -5},
		{.what = "a long line before is one line",
	     .disk = std::string(200, 'L') + "\r\nsecond\r\nthird\r\n",
	     .linenum = 2,
	     .want = "second"},
		{.what = "79 characters then the next line", .disk = l79 + "\nnext\n", .linenum = 2, .want = "next"},
		{.what = "79 characters fit", .disk = l79 + "\r\nnext\n", .linenum = 1, .want = l79},
		{.what = "79 characters, no line end", .disk = "x\n" + l79, .linenum = 2, .want = l79},
		{.what = "80 characters do not",
	     .disk = l80 + "\r\nnext\n",
	     .linenum = 1,
	     .want = std::string(79, 'b'),
	     .fits = 0},
		{.what = "a long last line stands for a later one",
	     .disk = "x\n" + l80,
	     .linenum = 30,
	     .want = std::string(79, 'b'),
	     .fits = 0},
		{.what = "a long line before a short one is no matter",
	     .disk = l80 + "\nshort",
	     .linenum = 30,
	     .want = "short"},
		{.what = "CRs are no characters",
	     .disk = std::string(79, 'c') + "\r\r\r\n",
	     .linenum = 1,
	     .want = std::string(79, 'c')},
		// a NUL counts only in the line wanted (NulInTheLineWantedMakesTheFileUnreadable)
		{.what = "a NUL in a line before",
	     .disk = std::string("a\0b\nnext\n", 9),
	     .linenum = 2,
	     .want = "next"},
		{.what = "a NUL in a line after", .disk = std::string("a\r\nb\0\n", 6), .linenum = 1, .want = "a"},
		{.what = "a NUL in a long line before",
	     .disk = std::string(40, 'a') + '\0' + std::string(45, 'b') + "\nnext\n",
	     .linenum = 2,
	     .want = "next"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("PCBOARD.DAT", k.disk);
		char s[80];
		memset(s, '#', sizeof s);
		EXPECT_EQ(Readwholeline(p.c_str(), s, k.linenum), k.fits) << k.what;
		EXPECT_EQ(std::string(s), k.want) << k.what;
		EXPECT_EQ(toolkit.fPr, nullptr) << k.what;
	}
	// A missing file ends the program, so the call is made in a child and judged by its exit
	// status and output.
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
	// Built by length, because a "\0" literal appended as a C string would add nothing.
	const std::string nul(1, '\0');
	struct Case {
		const char *what;
		std::string disk;
	} cases[] = {
		{.what = "inside line 30",
	     .disk = numbered(29) + "C:\\LOGS\\CALLER" + nul + "\\OTHER\r\n" + numbered(3)},
		{.what = "alone on line 30", .disk = numbered(29) + nul + "\r\n"},
		{.what = "at the end of line 30, before its line end",
	     .disk = numbered(29) + "CALLER" + nul + "\r\nline31\r\n"},
		{.what = "in the last line, which stands for line 30", .disk = numbered(11) + "CALLER" + nul + "X"},
		{.what = "in line 30, a line too long",
	     .disk = numbered(29) + std::string(40, 'x') + nul + std::string(60, 'y') + "\r\n"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("PCBOARD.DAT", k.disk);
		scratch::Child c = scratch::run_child([&] {
			char s[80];
			Readwholeline(p.c_str(), s, 30);
		});
		// Status and message are the same as for a file that is missing, so a caller never gets
		// the shortened text.
		EXPECT_EQ(c.status, 1) << k.what;
		EXPECT_EQ(c.out, "\a\n\n" + p + " file is not available!\n\n") << k.what;
	}
}

// Works one level below Readfile: open, read and close are separate calls that share toolkit.fPr.
TEST(Files, ReadfileEndOfStreamLeavesTheBufferAsItWas)
{
	scratch::Dir d;
	Ropenfile(d.put("ONE.TXT", "only\r\n").c_str());
	char s[80] = "keep me";
	Freadline(s);
	EXPECT_STREQ(s, "only");
	// Eight bytes: "keep", a NUL, "me" and the final NUL. The bytes behind the first NUL reveal a
	// write that a string comparison would miss, hence memcmp below.
	memcpy(s, "keep\0me", 8);
	// The only line has been read, so this call meets the end of the stream and must not even
	// store an empty text.
	Freadline(s);
	EXPECT_EQ(memcmp(s, "keep\0me", 8), 0);
	Fclosefile();
	EXPECT_EQ(toolkit.fPr, nullptr);
	Freadline(s);  // no file open: nothing happens
	Fclosefile();
}

// The file is opened before the line number matters: number 0 gives an empty text from a file that
// exists, but still ends the program when the file is missing.
TEST(Files, ReadfileMissingFileEndsTheProgram)
{
	scratch::Dir d;
	struct Case {
		std::string name;
		int16_t linenum;
	} cases[] = {{.name = "X.DAT", .linenum = 30}, {.name = d / "NODIR/PCBOARD.DAT", .linenum = 0}};
	for (const Case &k : cases) {
		scratch::Child c = scratch::run_child([&] {
			char s[80];
			Readfile(k.name.c_str(), s, k.linenum);
		});
		// The message repeats the name just as it was passed, whether bare or with a directory.
		EXPECT_EQ(c.status, 1) << k.name;
		EXPECT_EQ(c.out, "\a\n\n" + k.name + " file is not available!\n\n");
	}
}

// Only the line feed is replaced: a CR before it stays, and what follows it is cut off with it. A
// text without one is unchanged.
TEST(Files, NewToNullEndsAtTheFirstLineFeed)
{
	struct Case {
		const char *in, *out;
	} cases[] = {{.in = "ab\ncd\n", .out = "ab"},
	             {.in = "abc", .out = "abc"},
	             {.in = "\n", .out = ""},
	             {.in = "a\r\n", .out = "a\r"},
	             {.in = "", .out = ""}};
	for (const Case &k : cases) {
		char buf[16];
		// The function changes its argument in place, which a string literal does not allow, so
		// each input is copied first.
		snprintf(buf, sizeof buf, "%s", k.in);
		New_To_Null(buf);
		EXPECT_STREQ(buf, k.out) << k.in;
	}
}

}  // namespace
