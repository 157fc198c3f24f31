// test_path.cpp: DOS paths on the host: drives, case, the 8.3 cut, NUL, the current directory.
#include <gtest/gtest.h>

#include <climits>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "scratch.h"

using dos::detail::RESOLVE_FAILED;
using dos::detail::RESOLVE_FOUND;
using dos::detail::RESOLVE_NEW;

namespace {

// Checks how DOS paths map to host files and back, against a small scratch tree that serves as
// drive C:. The drive roots come from environment variables, so a test changes the mapping by
// changing a variable before it calls the platform. Path cases go through the resolve helper,
// which hides the scratch location; the name cases call the field parsing and matching functions
// directly and need no files.
struct Path : ::testing::Test {
	scratch::Dir root;
	scratch::Env c{"DOS_DRIVE_C", nullptr};
	scratch::Env d{"DOS_DRIVE_D", nullptr};
	scratch::Env z{"DOS_DRIVE_Z", nullptr};
	void SetUp() override
	{
		root.put("bbs/LOGS/Caller1", "x");
		root.put("bbs/CALLER10");
		root.put("bbs/ABC");
		root.put("bbs/abc");
		root.put("bbs/notes.txt");
		setenv("DOS_DRIVE_C", root.path().c_str(), 1);
	}
	// Gives the result code with the host path, writing the scratch root as <C> so that expected
	// strings do not depend on where the directory was made. Paths outside the root, such as
	// /dev/null, and relative ones stay as they are. A failure gives an empty path, whatever the
	// buffer holds.
	std::pair<int, std::string> resolve(const std::string &p)
	{
		char host[PATH_MAX] = "";
		int r = dos::detail::resolve_path(p.c_str(), host, sizeof host);
		std::string h = host;
		if (h.rfind(root.path(), 0) == 0)
			h = "<C>" + h.substr(root.path().size());
		return {r, r == RESOLVE_FAILED ? "" : h};
	}
};

TEST_F(Path, ResolvesDosPaths)
{
	// CALLER1000 has ten characters and is cut to eight, which is CALLER10. Abc has no exact
	// match, and ABC wins over abc because 'A' (0x41) sorts before 'a' (0x61). NULL is an ordinary
	// new name: only NUL, with or without an extension, is the device.
	struct Case {
		const char *path;
		int result;
		const char *host;
	} cases[] = {
		{"C:\\BBS\\LOGS\\CALLER1", RESOLVE_FOUND, "<C>/bbs/LOGS/Caller1"},
		{"c:/bbs/logs/caller1", RESOLVE_FOUND, "<C>/bbs/LOGS/Caller1"},
		{"C:\\BBS\\\\LOGS\\CALLER1", RESOLVE_FOUND, "<C>/bbs/LOGS/Caller1"},
		// a DOS host sharing the directory wrote CALLER10 for CALLER1000
		{"C:\\BBS\\CALLER1000", RESOLVE_FOUND, "<C>/bbs/CALLER10"},
		// exact name first, else the first in byte order
		{"C:\\BBS\\abc", RESOLVE_FOUND, "<C>/bbs/abc"},
		{"C:\\BBS\\Abc", RESOLVE_FOUND, "<C>/bbs/ABC"},
		{"C:\\BBS\\LOGS\\..\\.\\NOTES.TXT", RESOLVE_FOUND, "<C>/bbs/notes.txt"},
		{"C:\\..\\..\\BBS\\NOTES.TXT", RESOLVE_FOUND, "<C>/bbs/notes.txt"},  // never above the root
		{"C:\\BBS\\NUL", RESOLVE_FOUND, "/dev/null"},
		{"C:\\BBS\\nul.txt", RESOLVE_FOUND, "/dev/null"},
		// NUL stands in every existing directory only, which batch files
		// test with IF EXIST dir\NUL
		{"C:\\NOWHERE\\NUL", RESOLVE_FAILED, ""},
		{"C:\\BBS\\NULL", RESOLVE_NEW, "<C>/bbs/NULL"},
		{"C:\\BBS\\NewFile.Txt", RESOLVE_NEW, "<C>/bbs/NewFile.Txt"},
		{"C:\\NODIR\\NEWFILE", RESOLVE_FAILED, ""},
		{"C:\\BBS\\NOTES.TXT\\X", RESOLVE_FAILED, ""},
		{"D:\\BBS\\NOTES.TXT", RESOLVE_FAILED, ""},  // unmapped drive
		{"", RESOLVE_FAILED, ""},
	};
	for (const Case &k : cases) {
		auto [r, host] = resolve(k.path);
		EXPECT_EQ(r, k.result) << k.path;
		EXPECT_EQ(host, k.host) << k.path;
	}
}

TEST_F(Path, HostPathsDriveZAndRelativePaths)
{
	EXPECT_EQ(resolve(root.path() + "/BBS/logs/CALLER1"),
	          std::make_pair(int(RESOLVE_FOUND), std::string("<C>/bbs/LOGS/Caller1")));
	auto [r, host] = resolve("Z:" + root.path() + "\\bbs\\notes.txt");
	EXPECT_EQ(r, RESOLVE_FOUND);
	EXPECT_EQ(host, "<C>/bbs/notes.txt");
	{
		// Once Z: has a root of its own, the rest of the path is looked up below that root, so the
		// path that was just found now fails.
		scratch::Env z2{"DOS_DRIVE_Z", "/nonexistent-root"};
		EXPECT_EQ(resolve("Z:" + root.path() + "\\bbs\\notes.txt").first, RESOLVE_FAILED);
	}
	scratch::Cwd cwd(root / "bbs");
	// A relative path without a drive comes back relative to the host's current directory, hence
	// no <C>; the same path after C: comes back in full.
	EXPECT_EQ(resolve("logs\\caller1").second, "LOGS/Caller1");
	EXPECT_EQ(resolve("\\BBS\\NOTES.TXT").second, "<C>/bbs/notes.txt");  // root of C:, the current drive
	EXPECT_EQ(resolve("C:logs\\caller1").second, "<C>/bbs/LOGS/Caller1");  // C:'s current directory
}

TEST_F(Path, CurrentDirectoryAsDosShowsIt)
{
	char buf[256];
	struct Case {
		const char *cwd;
		const char *drive_d;  // a second, deeper drive, or none
		const char *shown;
	} cases[] = {
		{"", nullptr, "C:\\"},
		{"bbs/LOGS", nullptr, "C:\\BBS\\LOGS"},
		{"bbs/LOGS", "bbs", "D:\\LOGS"},
		{"bbs", "bbs", "D:\\"},
	};
	// Where two drives contain the current directory, the deeper root names it: with D: at bbs,
	// bbs/LOGS is D:\LOGS and not C:\BBS\LOGS.
	for (const Case &k : cases) {
		scratch::Env dd{"DOS_DRIVE_D", k.drive_d ? (root / k.drive_d).c_str() : nullptr};
		scratch::Cwd cwd(root / k.cwd);
		ASSERT_NE(dos::getcwd(buf, sizeof buf), nullptr) << k.cwd;
		EXPECT_STREQ(buf, k.shown) << k.cwd;
	}
	scratch::Cwd cwd(root / "bbs/LOGS");
	EXPECT_EQ(dos::getcwd(buf, 11), nullptr);  // "C:\BBS\LOGS" needs 11 characters and the terminator
	EXPECT_NE(dos::getcwd(buf, 12), nullptr);
	// With no mapped drive holding the directory, it is shown on Z: as the whole host path, in
	// capitals and with backslashes.
	unsetenv("DOS_DRIVE_C");
	ASSERT_NE(dos::getcwd(buf, sizeof buf), nullptr);
	std::string upper = root.path();
	for (char &ch : upper)
		ch = ch == '/' ? '\\' : char(toupper((unsigned char)ch));
	EXPECT_EQ(std::string(buf), "Z:" + upper + "\\BBS\\LOGS");
}

TEST_F(Path, NamesElevenCharacterFieldsAndWildcards)
{
	struct Case {
		const char *pattern, *name;
		bool match;
	} cases[] = {
		{"*.*", "FOO.TXT", true},  {"*.*", "foo", true},        {"*", "FOO", true},
		{"*", "FOO.TXT", false},   {"AB?", "AB", true},         {"AB?", "abc", true},
		{"AB?", "ABCD", false},    {"*.TXT", "notes.txt", true}, {"*.TXT", "notes.tx", false},
		{"C*.?", "CALLER1", true}, {"C*.?", "CALLER.1", true},  {"C*.?", "CALLER.12", false},
		{"?????????", "ABCDEFGH", true}, {"A*B.*", "AXXXB", true},  // '*' swallows the rest of its field
	};
	for (const Case &k : cases) {
		char pat[11], name[11];
		ASSERT_TRUE(dos::detail::fcb_name(k.pattern, pat, true)) << k.pattern;
		ASSERT_TRUE(dos::detail::fcb_name(k.name, name, false)) << k.name;
		EXPECT_EQ(dos::detail::fcb_match(pat, name), k.match) << k.pattern << " " << k.name;
	}
	// With the last argument false wildcards are refused too, hence A*; LONGNAME1 and TEXT are
	// each one character too long for their field.
	for (const char *bad : {"LONGNAME1.TXT", ".hidden", "A.B.C", "FOO.TEXT", "A B", "", "A*"}) {
		char out[11];
		EXPECT_FALSE(dos::detail::fcb_name(bad, out, false)) << bad;
	}
}

TEST_F(Path, NamesNamePartAndParsedFields)
{
	struct Part {
		const char *path, *name;
	} parts[] = {
		{"C:\\BBS\\CALLER1", "CALLER1"}, {"C:CALLER1", "CALLER1"}, {"logs/x.txt", "x.txt"},
		{"SUB\\", ""},                    {"C:", ""},                {"NAME", "NAME"},
		{"A:B:C", "B:C"},  // only a leading drive ends a part
	};
	for (const Part &k : parts)
		EXPECT_STREQ(dos::name_part(k.path), k.name) << k.path;
	// The result is 1 when the name holds wildcards, 0 when it holds none and -1 when it is
	// refused. Unlike fcb_name, parse_name accepts an overlong name and cuts it: eight characters
	// of longfilename and three of text give LONGFILETEX.
	struct Parse {
		const char *name;
		int result;
		const char *fields;
	} names[] = {
		{"notes.txt", 0, "NOTES   TXT"}, {"*.*", 1, "???????????"},  {"A?.LOG", 1, "A?      LOG"},
		{"longfilename.text", 0, "LONGFILETEX"},  // cut to its fields, as 29h cuts it
		{"", -1, ""},                    {".hid", -1, ""},           {"a+b", -1, ""},
	};
	for (const Parse &k : names) {
		char fields[11];
		EXPECT_EQ(dos::parse_name(k.name, fields), k.result) << k.name;
		// The eleven characters have no terminator, so the length is given, and they are read only
		// after a name was accepted.
		if (k.result >= 0) {
			EXPECT_EQ(std::string(fields, 11), k.fields) << k.name;
		}
	}
}

}  // namespace
