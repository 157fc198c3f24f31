// test_strings.cpp: trailing backslashes, names in the current directory, hex dumps and capitals.
#include <gtest/gtest.h>

#include <cstring>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// Flags other than 0 and 1 match neither branch of Path_Slash, so 2 and -1 must leave the text
// alone with or without a backslash. Removal takes one character only: a doubled backslash becomes
// a single one.
TEST(Strings, PathSlashAddsOrRemovesOneTrailingBackslash)
{
	struct Case {
		const char *in;
		int16_t flg;
		const char *out;
	} cases[] = {
		{"C:\\DIR", 0, "C:\\DIR\\"},
		{"C:\\DIR\\", 0, "C:\\DIR\\"},
		{"C:\\DIR\\", 1, "C:\\DIR"},
		{"C:\\", 1, "C:"},
		{"C:\\DIR\\\\", 1, "C:\\DIR\\"},
		{"C:\\DIR", 1, "C:\\DIR"},
		{"C:\\DIR", 2, "C:\\DIR"},
		{"C:\\DIR\\", 2, "C:\\DIR\\"},
		{"C:\\DIR", -1, "C:\\DIR"},
		{"\\", 1, ""},
		{"A", 0, "A\\"},
		{"", 0, ""},  // the current directory stays the current directory
		{"", 1, ""},
	};
	for (const Case &k : cases) {
		// The longest input has 8 characters, so the guard byte checked at strlen + 2 is at most
		// index 10. For "C:\DIR" the backslash goes to index 6, the NUL to 7, and index 8 must
		// still be '#'.
		char buf[16];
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
	scratch::Env c("DOS_DRIVE_C", d.path().c_str());
	// These 8 characters set the limit: 8 + 246 makes 254, which with the NUL fills the 255 bytes
	// of rs exactly. One more character gives the empty text, not a shortened path.
	std::string at_data = "C:\\DATA\\";  // 8 characters before the name
	struct Case {
		const char *what, *cwd;
		std::string s, want;
	} cases[] = {
		{"a directory", "data", "NOTES.TXT", "C:\\DATA\\NOTES.TXT"},
		{"the root: two backslashes", "", "NOTES.TXT", "C:\\\\NOTES.TXT"},
		{"an empty name", "data", "", "C:\\DATA\\"},
		{"254 characters fit", "data", std::string(254 - 8, 'n'), at_data + std::string(246, 'n')},
		{"255 do not: nothing", "data", std::string(255 - 8, 'n'), ""},
	};
	for (const Case &k : cases) {
		// The directory must be entered before the call, since Getcwdname asks for the current one
		// each time.
		scratch::Cwd in(d / k.cwd);
		char rs[255];
		memset(rs, '#', sizeof rs);
		Getcwdname(k.s.c_str(), rs);
		EXPECT_EQ(std::string(rs), k.want) << k.what;
	}
}

// Hex_Str reads the bytes as unsigned, so \xe9 gives "e9" and is not widened as a negative number.
// It prints instead of returning a text, hence the child whose output is compared.
TEST(Strings, HexStrTwoLowerCaseDigitsAndABlankPerByte)
{
	struct Case {
		const char *in, *out;
	} cases[] = {{"AB", "41 42 "}, {"\xe9", "e9 "}, {"", ""}, {"\x01\x7f\xff%", "01 7f ff 25 "}};
	for (const Case &k : cases) {
		scratch::Child c = scratch::run_child([&] { Hex_Str(k.in); });
		EXPECT_EQ(c.out, k.out) << k.in;
	}
}

TEST(Strings, StrToupperLettersAToZOnly)
{
	struct Case {
		const char *in, *out;
	} cases[] = {
		{"abc-xyz 123", "ABC-XYZ 123"},
		{"\xe4\xe9\x84\x81 `{@[", "\xe4\xe9\x84\x81 `{@["},  // above 127 and the neighbours of a-z
		{"MiXeD", "MIXED"},
		{"", ""},
	};
	for (const Case &k : cases) {
		char buf[32];
		snprintf(buf, sizeof buf, "%s", k.in);
		Str_Toupper(buf);
		EXPECT_STREQ(buf, k.out) << k.in;
	}
}

}  // namespace
