// test_strings.cpp: trailing backslashes, names in the current directory, hex dumps and capitals.
#include <gtest/gtest.h>

#include <cstring>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// Flag 0 adds a backslash unless one is there, 1 removes a single one, and other values change
// nothing. An empty path stays empty even with 0, since a lone backslash would mean the root.
TEST(Strings, PathSlashAddsOrRemovesOneTrailingBackslash)
{
	struct Case {
		const char *in;
		int16_t flg;
		const char *out;
	} cases[] = {
		{.in = "C:\\DIR", .flg = 0, .out = "C:\\DIR\\"},
		{.in = "C:\\DIR\\", .flg = 0, .out = "C:\\DIR\\"},
		{.in = "C:\\DIR\\", .flg = 1, .out = "C:\\DIR"},
		{.in = "C:\\", .flg = 1, .out = "C:"},
		{.in = "C:\\DIR\\\\", .flg = 1, .out = "C:\\DIR\\"},
		{.in = "C:\\DIR", .flg = 1, .out = "C:\\DIR"},
		{.in = "C:\\DIR", .flg = 2, .out = "C:\\DIR"},
		{.in = "C:\\DIR\\", .flg = 2, .out = "C:\\DIR\\"},
		{.in = "C:\\DIR", .flg = -1, .out = "C:\\DIR"},
		{.in = "\\", .flg = 1, .out = ""},
		{.in = "A", .flg = 0, .out = "A\\"},
		{.in = "", .flg = 0, .out = ""},  // the current directory stays the current directory
		{.in = "", .flg = 1, .out = ""},
	};
	for (const Case &k : cases) {
		char buf[16];
		// Makes stray writes visible. For C:\DIR with flag 0 the backslash goes to index 6 and the
		// terminator to 7, so index 8 must keep its filler.
		memset(buf, '#', sizeof buf);
		memcpy(buf, k.in, strlen(k.in) + 1);
		Path_Slash(buf, k.flg);
		EXPECT_STREQ(buf, k.out) << k.in << " flg " << k.flg;
		// Nothing beyond the one character the buffer has room for.
		EXPECT_EQ(buf[strlen(k.in) + 2], '#') << k.in;
	}
}

TEST(Strings, GetcwdnameCurrentDirectoryBackslashAndName)
{
	scratch::Dir d;
	d.mkdir("data");
	// With C: mapped to the scratch directory, its subdirectory data is reported as C:\DATA.
	scratch::Env c("DOS_DRIVE_C", d.path().c_str());
	std::string at_data = "C:\\DATA\\";  // 8 characters before the name
	struct Case {
		const char *what, *cwd;
		std::string s, want;
	} cases[] = {
		{.what = "a directory", .cwd = "data", .s = "NOTES.TXT", .want = "C:\\DATA\\NOTES.TXT"},
		{.what = "the root: two backslashes", .cwd = "", .s = "NOTES.TXT", .want = "C:\\\\NOTES.TXT"},
		{.what = "an empty name", .cwd = "data", .s = "", .want = "C:\\DATA\\"},
		{.what = "254 characters fit",
	     .cwd = "data",
	     .s = std::string(254 - 8, 'n'),
	     .want = at_data + std::string(246, 'n')},
		{.what = "255 do not: nothing", .cwd = "data", .s = std::string(255 - 8, 'n'), .want = ""},
	};
	for (const Case &k : cases) {
		scratch::Cwd in(d / k.cwd);
		// 8 + 246 = 254 characters and the terminator fill this exactly. One more character gives
		// an empty text, not a shortened name.
		char rs[255];
		memset(rs, '#', sizeof rs);
		Getcwdname(k.s.c_str(), rs);
		EXPECT_EQ(std::string(rs), k.want) << k.what;
	}
}

TEST(Strings, HexStrTwoLowerCaseDigitsAndABlankPerByte)
{
	struct Case {
		const char *in, *out;
	} cases[] = {{.in = "AB", .out = "41 42 "},
	             {.in = "\xe9", .out = "e9 "},
	             {.in = "", .out = ""},
	             {.in = "\x01\x7f\xff%", .out = "01 7f ff 25 "}};
	for (const Case &k : cases) {
		// Hex_Str prints its result, so it is run in a child to catch the output. Bytes above 127
		// must come out as two digits, e9 and not a sign-extended ffffffe9.
		scratch::Child c = scratch::run_child([&] { Hex_Str(k.in); });
		EXPECT_EQ(c.out, k.out) << k.in;
	}
}

// The characters just outside a-z, the backquote and the opening brace, catch a range that is off
// by one.
TEST(Strings, StrToupperLettersAToZOnly)
{
	struct Case {
		const char *in, *out;
	} cases[] = {
		{.in = "abc-xyz 123", .out = "ABC-XYZ 123"},
		// above 127 and the neighbours of a-z
		{.in = "\xe4\xe9\x84\x81 `{@[", .out = "\xe4\xe9\x84\x81 `{@["},
		{.in = "MiXeD", .out = "MIXED"},
		{.in = "", .out = ""},
	};
	for (const Case &k : cases) {
		// Converted in place, so the text needs a writable copy.
		char buf[32];
		snprintf(buf, sizeof buf, "%s", k.in);
		Str_Toupper(buf);
		EXPECT_STREQ(buf, k.out) << k.in;
	}
}

}  // namespace
