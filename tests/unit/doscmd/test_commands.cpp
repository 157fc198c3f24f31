// test_commands.cpp: DEL and ERASE through the interpreter: wildcards, ordinary files only, the "*.*" question, devices never deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>

#include "doscmd/run.h"
#include "scratch.h"

namespace {

using doscmd_run::QUESTION;

// A directory of ordinary, read-only, hidden, system and directory entries.
struct Commands : ::testing::Test {
	scratch::Dir d;
	bool xattrs = false;
	void SetUp() override
	{
		d.put("a.txt", "a");
		d.put("B.TXT", "b");
		d.put("c.dat", "c");
		chmod(d.put("ro.txt").c_str(), 0444);
		d.put(".hid");
		d.put("longfilename.text");
		d.put("sub/in.txt");
		std::string hid = d.put("hid.txt"), sys = d.put("sys.txt");
		xattrs = scratch::set_dos_attrib(hid, "0x22") && scratch::set_dos_attrib(sys, "0x24");
		if (!xattrs) {
			unlink(hid.c_str());
			unlink(sys.c_str());
		}
	}
	std::set<std::string> left() const
	{
		std::set<std::string> names;
		for (auto &e : std::filesystem::recursive_directory_iterator(d.path()))
			names.insert(e.path().string().substr(d.path().size() + 1));
		if (xattrs) {
			names.erase("hid.txt");
			names.erase("sys.txt");
		}
		return names;
	}
	// What stays of the fixture once the names given are gone.
	std::set<std::string> without(std::initializer_list<const char *> gone) const
	{
		std::set<std::string> all = {"a.txt", "B.TXT", "c.dat", "ro.txt", ".hid", "longfilename.text",
		                             "sub", "sub/in.txt"};
		for (const char *g : gone)
			all.erase(g);
		return all;
	}
};

TEST_F(Commands, DelTakesOrdinaryFilesOnly)
{
	struct Case {
		const char *what, *text, *input;
		std::string out, err;
		std::set<std::string> left;
		int status;
	} cases[] = {
		{"all files, yes: the read-only one stays", "del *.*", "y\n", QUESTION + "y\n", "Access denied\n",
		 without({"a.txt", "B.TXT", "c.dat"}), 1},
		{"all files, blanks before Y", "DEL *.*", "  Y \n", QUESTION + "Y\n", "Access denied\n",
		 without({"a.txt", "B.TXT", "c.dat"}), 1},
		{"all files, no", "del *.*", "n\n", QUESTION + "n\n", "", without({}), 0},
		{"all files, end of input is no", "del *.*", "", QUESTION + "\n", "", without({}), 0},
		{"all files, asked again", "del *.*", "x\n\ny\n", QUESTION + "x\nAre you sure (Y/N)?\nAre you sure (Y/N)?y\n",
		 "Access denied\n", without({"a.txt", "B.TXT", "c.dat"}), 1},
		{"????????.??? is all files", "del ????????.???", "n\n", QUESTION + "n\n", "", without({}), 0},
		{"a directory is all its files", "del SUB", "y\n", QUESTION + "y\n", "", without({"sub/in.txt"}), 0},
		{"a trailing backslash too", "del sub\\", "y\n", QUESTION + "y\n", "", without({"sub/in.txt"}), 0},
		{"an extension", "del *.txt", "", "", "Access denied\n", without({"a.txt", "B.TXT"}), 1},
		{"star alone: names without extension", "del *", "", "", "File not found\n", without({}), 1},
		{"question mark", "erase ?.TXT", "", "", "", without({"a.txt", "B.TXT"}), 0},
		{"one name, any case", "del A.TXT", "", "", "", without({"a.txt"}), 0},
		{"a long Linux name by its own name", "del longfilename.text", "", "", "",
		 without({"longfilename.text"}), 0},
		{"in a subdirectory", "del sub\\*.TXT", "", "", "", without({"sub/in.txt"}), 0},
		{"read-only", "del ro.txt", "", "", "Access denied\n", without({}), 1},
		{"hidden by its dot", "del .hid", "", "", "File not found\n", without({}), 1},
		{"nothing matches", "del *.xyz", "", "", "File not found\n", without({}), 1},
		{"missing directory", "del nodir\\*.*", "", "", "File not found\n", without({}), 1},
		{"NUL is no file", "del nul", "", "", "Access denied\n", without({}), 1},
		{"no parameter", "del", "", "", "Required parameter missing\n", without({}), 1},
		{"two parameters", "del a.txt B.TXT", "", "", "Too many parameters - B.TXT\n", without({}), 1},
		{"a semicolon parts parameters", "del a.txt;B.TXT", "", "", "Too many parameters - B.TXT\n",
		 without({}), 1},
		{"no switches", "del /p a.txt", "", "", "Invalid switch - /p\n", without({}), 1},
		{"the answer from CON", "del *.* < CON", "n\n", QUESTION + "n\n", "", without({}), 0},
		{"CON is the keyboard, not the pipe", "echo y | del *.* < con.txt", "n\n", QUESTION + "n\n", "",
		 without({}), 0},
		{"a failure before the pipe fails the line", "del *.xyz | del a.txt", "", "", "File not found\n",
		 without({"a.txt"}), 1},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		std::filesystem::create_directories(d.path());
		SetUp();
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, k.input);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(left(), k.left) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
	}
}

TEST_F(Commands, HiddenAndSystemFilesStay)
{
	if (!xattrs)
		GTEST_SKIP() << "no user extended attributes on this filesystem";
	doscmd_run::Result r = doscmd_run::run(d.path(), "del *.txt");
	EXPECT_TRUE(std::filesystem::exists(d / "hid.txt"));
	EXPECT_TRUE(std::filesystem::exists(d / "sys.txt"));
	EXPECT_EQ(doscmd_run::run(d.path(), "del hid.txt").err, "File not found\n");
}

// A DOS device's name is never a file: DEL of one is refused as DOS refuses
// a device, and a wildcard DEL passes over Linux files whose names DOS reads
// as devices, which no DOS program can reach.
TEST_F(Commands, DevicesAreNeverDeleted)
{
	scratch::Dir d;
	const std::set<std::string> all = {"a.txt", "prn", "con.txt", "aux", "AUX.LOG", "com1", "lpt1", "CLOCK$",
	                                   "nul", "com5", "prntr.txt", "sub", "sub/prn", "sub/in.txt"};
	struct Case {
		const char *what, *text, *input;
		std::string out, err;
		std::set<std::string> gone;
		int status;
	} cases[] = {
		{"PRN", "del PRN", "", "", "Access denied\n", {}, 1},
		{"CON", "del con", "", "", "Access denied\n", {}, 1},
		{"AUX with an extension", "del AUX.LOG", "", "", "Access denied\n", {}, 1},
		{"COM1", "DEL COM1", "", "", "Access denied\n", {}, 1},
		{"COM1 with a colon", "del com1:", "", "", "Access denied\n", {}, 1},
		{"LPT1", "erase LPT1", "", "", "Access denied\n", {}, 1},
		{"the clock", "del CLOCK$", "", "", "Access denied\n", {}, 1},
		{"NUL with any extension", "del NUL.*", "", "", "Access denied\n", {}, 1},
		{"in a directory", "del sub\\PRN.TXT", "", "", "Access denied\n", {}, 1},
		{"in a missing directory", "del nodir\\prn", "", "", "File not found\n", {}, 1},
		{"every file but the devices", "del *.*", "y\n", QUESTION + "y\n", "", {"a.txt", "com5", "prntr.txt"}, 0},
		{"a directory's files but the devices", "del sub", "y\n", QUESTION + "y\n", "", {"sub/in.txt"}, 0},
		{"a pattern only devices match", "del ?U?", "", "", "File not found\n", {}, 1},
		{"COM5 is a file", "del com5", "", "", "", {"com5"}, 0},
		{"so is a longer name", "del PRNTR.TXT", "", "", "", {"prntr.txt"}, 0},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		for (const std::string &f : all)
			if (f != "sub")
				d.put(f, "kept");
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, k.input);
		std::set<std::string> left;
		for (auto &e : std::filesystem::recursive_directory_iterator(d.path()))
			left.insert(e.path().string().substr(d.path().size() + 1));
		std::set<std::string> expected = all;
		for (const std::string &g : k.gone)
			expected.erase(g);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(left, expected) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
	}
}

// Every entry under dir but those below skip, with its bytes, one a line:
// "name=bytes", "name/".
static std::string listing(const std::string &dir, const std::string &skip = "")
{
	std::string all;
	std::set<std::string> lines;
	for (auto &e : std::filesystem::recursive_directory_iterator(dir)) {
		std::string name = e.path().string().substr(dir.size() + 1);
		if (skip.empty() || name.rfind(skip + "/", 0) != 0)
			lines.insert(name + (e.is_regular_file() ? "=" + scratch::slurp(e.path()) : "/"));
	}
	for (const std::string &l : lines)
		all += l + "\n";
	return all;
}

// Each form of a climb out of drive C:, through DEL and every redirection:
// the command fails as on a directory that is not there, and nothing
// beside the drive is created, read, changed or deleted. A climb that stays
// on the drive works.
TEST(LineClimbs, NoLineLeavesTheDrive)
{
	scratch::Dir top;
	scratch::Env c{"DOS_DRIVE_C", nullptr};
	const std::string drive = top.mkdir("drive");
	setenv("DOS_DRIVE_C", drive.c_str(), 1);
	const std::string in_drive = "IN.TXT=in\nSUB/\nSUB/IN.TXT=sub\n";
	struct Case {
		const char *cwd, *text, *input;
		std::string out, err;
		int status;
		std::string drive_after;  // empty: as before
	} cases[] = {
		{"", "DEL ..\\X", "", "", "File not found\n", 1, ""},
		{"", "del \\..\\X", "", "", "File not found\n", 1, ""},
		{"", "DEL C:..\\X", "", "", "File not found\n", 1, ""},
		{"", "DEL C:\\..\\X", "", "", "File not found\n", 1, ""},
		{"", "DEL SUB\\..\\..\\X", "", "", "File not found\n", 1, ""},
		{"", "DEL .\\..\\X", "", "", "File not found\n", 1, ""},
		{"", "DEL ../X", "", "", "File not found\n", 1, ""},
		{"", "DEL C:/../X", "", "", "File not found\n", 1, ""},
		{"", "DEL ..\\*.*", "y\n", "", "File not found\n", 1, ""},
		{"", "DEL ..", "y\n", "", "File not found\n", 1, ""},
		{"", "DEL ..\\", "y\n", "", "File not found\n", 1, ""},
		{"", "DEL ..\\PRN", "", "", "File not found\n", 1, ""},
		{"SUB", "DEL ..\\..\\..\\X", "", "", "File not found\n", 1, ""},
		{"SUB", "DEL C:..\\..\\X", "", "", "File not found\n", 1, ""},
		{"", "ECHO hi > ..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > \\..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > C:..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > C:\\..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > SUB\\..\\..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > .\\..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > ../ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi >> ..\\X", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > ..\\X", "", "", "File creation error\n", 1, ""},
		{"", "ECHO hi > ..\\NUL", "", "", "File creation error\n", 1, ""},
		{"SUB", "ECHO hi > ..\\..\\ESC.TXT", "", "", "File creation error\n", 1, ""},
		{"", "DEL *.* < ..\\X", "", "", "File not found\n", 1, ""},
		{"", "ECHO hi < C:..\\X", "", "", "File not found\n", 1, ""},
		// on the drive
		{"SUB", "ECHO hi > ..\\NEW.TXT", "", "", "", 0, "IN.TXT=in\nNEW.TXT=hi \r\n\nSUB/\nSUB/IN.TXT=sub\n"},
		{"SUB", "ECHO hi >> C:..\\IN.TXT", "", "", "", 0, "IN.TXT=inhi \r\n\nSUB/\nSUB/IN.TXT=sub\n"},
		{"SUB", "DEL C:..\\IN.TXT", "", "", "", 0, "SUB/\nSUB/IN.TXT=sub\n"},
		{"", "DEL SUB\\..\\IN.TXT", "", "", "", 0, "SUB/\nSUB/IN.TXT=sub\n"},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(top.path());
		top.put("X", "outside");
		top.put("drive/IN.TXT", "in");
		top.put("drive/SUB/IN.TXT", "sub");
		const std::string outside = listing(top.path(), "drive");
		doscmd_run::Result r = doscmd_run::run(drive + "/" + k.cwd, k.text, k.input);
		EXPECT_EQ(r.out, k.out) << k.cwd << " " << k.text;
		EXPECT_EQ(r.err, k.err) << k.cwd << " " << k.text;
		EXPECT_EQ(r.status, k.status) << k.cwd << " " << k.text;
		EXPECT_EQ(listing(drive), k.drive_after.empty() ? in_drive : k.drive_after) << k.cwd << " " << k.text;
		EXPECT_EQ(listing(top.path(), "drive"), outside) << k.cwd << " " << k.text;
	}
}

}  // namespace
