// test_dirs.cpp: first and last file of a search, and emptying a directory through the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/xattr.h>
#include <vector>

#include "platform/dos.h"
#include "scratch.h"
#include "tools/tools.h"

namespace {

// Drive T: holds ordinary, read-only, hidden, system and directory entries;
// the interpreter is our own unless a test names another.
struct Dirs : ::testing::Test {
	// Holds the files behind drive T:. Declared before the environment entries, so it is destroyed
	// after them.
	scratch::Dir d;
	scratch::Env t{"DOS_DRIVE_T", nullptr};
	scratch::Env comspec{"COMSPEC", nullptr};
	// True only when both attributes could be stored. Without them hid.txt is an ordinary file,
	// and the check that a search does not find it has to be skipped.
	bool xattrs = false;
	void SetUp() override
	{
		setenv("DOS_DRIVE_T", d.path().c_str(), 1);
		d.put("a.txt");
		d.put("B.TXT");
		// Mode 0444 makes the file read-only: a search finds it, but a deletion has to leave it,
		// so no case lists it as gone.
		chmod(d.put("ro.txt").c_str(), 0444);
		d.put(".hid");
		d.put("longfilename.text");
		d.put("sub/in.txt");
		std::string hid = d.put("hid.txt"), sys = d.put("sys.txt");
		// 0x22 is hidden plus archive, 0x24 system plus archive. If the first cannot be stored,
		// the second is not tried.
		xattrs = scratch::set_dos_attrib(hid, "0x22") && scratch::set_dos_attrib(sys, "0x24");
	}
	// Deletions really happen on disk, so a table of them needs the whole tree again before each
	// case. remove_all takes the directory itself too, which is why it is created anew before
	// SetUp fills it.
	void reset()
	{
		std::filesystem::remove_all(d.path());
		std::filesystem::create_directories(d.path());
		SetUp();
	}
	// Lists files and directories at every depth, relative to the scratch directory; the + 1 skips
	// the slash after its path, giving names such as sub/in.txt.
	std::set<std::string> left() const
	{
		std::set<std::string> names;
		for (auto &e : std::filesystem::recursive_directory_iterator(d.path()))
			names.insert(e.path().string().substr(d.path().size() + 1));
		return names;
	}
	std::set<std::string> all() const
	{
		std::set<std::string> s = {"a.txt", "B.TXT",      "ro.txt",  ".hid",   "longfilename.text",
		                           "sub",   "sub/in.txt", "hid.txt", "sys.txt"};
		if (!xattrs)
			s.erase("hid.txt"), s.erase("sys.txt");  // ordinary then: left out of the count
		return s;
	}
};

TEST_F(Dirs, GetDirInfoFirstAndLastOrdinaryFile)
{
	// The order of a directory search is not known beforehand, so the expected first and last
	// names come from the same search made here, with attribute 0 for ordinary files.
	std::vector<std::string> order;
	dos::ffblk f;
	for (int r = dos::findfirst("T:\\*.*", &f, 0); r == 0; r = dos::findnext(&f))
		order.push_back(f.ff_name);
	// a.txt, B.TXT and ro.txt at least must be found; front() and back() below are undefined on an
	// empty list.
	ASSERT_GE(order.size(), 3u);

	struct Case {
		const char *findpath;
		std::string first, last;
	} cases[] = {
		{.findpath = "T:\\*.*", .first = order.front(), .last = order.back()},
		{.findpath = "T:\\A.TXT", .first = "A.TXT", .last = "A.TXT"},
		{.findpath = "t:\\?.TXT", .first = "", .last = ""},  // one of A.TXT and B.TXT in each slot, below
		{.findpath = "T:\\*.XYZ", .first = "", .last = ""},
		{.findpath = "T:\\SUB", .first = "", .last = ""},
		{.findpath = "T:\\.HID", .first = "", .last = ""},
		{.findpath = "T:\\NODIR\\*.*", .first = "", .last = ""},
	};
	for (const Case &k : cases) {
		// Two slots of 80 bytes, the first name at 0 and the last at 80, then 10 bytes that must
		// stay untouched.
		char dirbuff[170];
		memset(dirbuff, '#', sizeof dirbuff);
		// The result is 2 in every case, also where nothing matches and both names are empty.
		EXPECT_EQ(Get_Dir_Info(k.findpath, dirbuff), 2) << k.findpath;
		std::string first = dirbuff, last = dirbuff + 80;
		// Either file may come first, so the two names are compared as a set; the same name in
		// both slots would fail.
		if (strcmp(k.findpath, "t:\\?.TXT") == 0) {
			EXPECT_EQ((std::set<std::string>{first, last}), (std::set<std::string>{"A.TXT", "B.TXT"}));
		} else {
			EXPECT_EQ(first, k.first) << k.findpath;
			EXPECT_EQ(last, k.last) << k.findpath;
		}
		// Each slot takes the name and its terminator, nothing more.
		EXPECT_EQ(dirbuff[first.size() + 1], '#') << k.findpath;
		// For A.TXT in the second slot the name takes 80 to 84 and the terminator 85, so 86 still
		// holds the filler.
		EXPECT_EQ(dirbuff[80 + last.size() + 1], '#') << k.findpath;
		EXPECT_EQ(dirbuff[160], '#') << k.findpath;
	}
	if (xattrs) {
		char dirbuff[160];
		Get_Dir_Info("T:\\HID.TXT", dirbuff);
		EXPECT_STREQ(dirbuff, "");
	}
}

TEST_F(Dirs, KillDirDeletesOrdinaryFilesAndPrintsNothing)
{
	struct Case {
		const char *findpath;
		// This set orders by address, not by text, so it is good for walking through but not for
		// looking up a name.
		std::set<const char *> gone;
	} cases[] = {
		{.findpath = "T:\\*.*", .gone = {"a.txt", "B.TXT"}},
		{.findpath = "T:\\", .gone = {"a.txt", "B.TXT"}},
		{.findpath = "T:\\*.TXT", .gone = {"a.txt", "B.TXT"}},
		{.findpath = "t:\\b.txt", .gone = {"B.TXT"}},
		{.findpath = "T:\\SUB", .gone = {"sub/in.txt"}},
		{.findpath = "T:\\SUB\\*.*", .gone = {"sub/in.txt"}},
		{.findpath = "T:\\*.XYZ", .gone = {}},
	};
	for (const Case &k : cases) {
		reset();
		// The child's output comes back in c.out, while its deletions are seen by the parent,
		// which compares the directory afterwards.
		scratch::Child c = scratch::run_child([&] {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 2);  // "Access denied" for the read-only file
			Kill_Dir(k.findpath);
		});
		EXPECT_EQ(c.out, "") << k.findpath;
		// Start from the full tree and take away what the case deletes. The entry sub stays even
		// for T:\SUB: its files go, the directory does not.
		std::set<std::string> want = all();
		for (const char *g : k.gone)
			want.erase(g);
		EXPECT_EQ(left(), want) << k.findpath;
	}
}

TEST_F(Dirs, KillDirCommandLineAndWhatItRefuses)
{
	scratch::Dir bin;
	std::string rec = scratch::recorder(bin.path());
	setenv("COMSPEC", rec.c_str(), 1);
	// 3 characters of drive and root, 53 of name and 4 of pattern make 60, the longest path
	// accepted.
	std::string p60 = "T:\\" + std::string(53, 'D') + "\\*.*";
	ASSERT_EQ(p60.size(), 60u);
	struct Case {
		std::string findpath;
		bool runs;
	} cases[] = {
		{.findpath = p60, .runs = true},
		{.findpath = p60 + "X", .runs = false},  // 61: would not fit, and cut short it names other files
		{.findpath = "T:\\*.*>X", .runs = false},
		{.findpath = "T:\\*.*<X", .runs = false},
		{.findpath = "T:\\*.*|X", .runs = false},
		{.findpath = "T:\\A B", .runs = false},
		{.findpath = "T:\\A\tB", .runs = false},
		{.findpath = "T:\\A\x01", .runs = false},
		{.findpath = "T:\\A\x7f", .runs = false},
		{.findpath = "T:\\*.*/P", .runs = false},
		{.findpath = "/etc/*.*", .runs = false},
		// no meaning to DEL; our interpreter takes them literally
		{.findpath = "T:\\A$(X)`Y`;&", .runs = true},
	};
	for (const Case &k : cases) {
		// A record left by the case before would make a refused path look as if it had run.
		unlink((rec + ".args").c_str());
		Kill_Dir(k.findpath.c_str());
		std::string args = scratch::slurp(rec + ".args");
		// The interpreter gets two arguments, /c and this whole line; the echoed y answers the
		// question DEL asks before emptying a directory.
		std::string line = "echo y | del " + k.findpath + " > nul";
		EXPECT_EQ(args, k.runs ? "/c\n" + line + "\n" : "") << k.findpath;
	}
	// 13 characters before the path, 60 of path and 6 after it.
	EXPECT_EQ(("echo y | del " + p60 + " > nul").size(), 79u);
}

TEST_F(Dirs, NoPathCharacterRunsASecondCommand)
{
	// A touch run by a shell would create its file in the current directory, so that has to be the
	// directory examined below.
	scratch::Cwd here(d.path());
	// Blanks are refused before anything runs, so the paths use ${IFS}, which a shell would expand
	// to one.
	const char *paths[] = {
		"T:\\ZZ;touch${IFS}PWNED", "T:\\ZZ&&touch${IFS}PWNED", "T:\\$(touch${IFS}PWNED)",
		"T:\\`touch${IFS}PWNED`",  "T:\\ZZ&touch${IFS}PWNED",
	};
	for (const char *p : paths) {
		scratch::Child c = scratch::run_child([&] {
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 2);
			Kill_Dir(p);
		});
		EXPECT_FALSE(std::filesystem::exists(d / "PWNED")) << p;
		EXPECT_EQ(left(), all()) << p;
	}
}

}  // namespace
