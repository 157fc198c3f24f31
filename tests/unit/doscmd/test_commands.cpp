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
	// Tests that run many cases empty and refill this directory for each one; its path stays the
	// same, so paths built from d.path() hold throughout.
	scratch::Dir d;
	// True when both DOS attributes could be set in SetUp. left() and HiddenAndSystemFilesStay go
	// by it to tell whether hid.txt and sys.txt are in the directory.
	bool xattrs = false;
	// gtest calls this before each test, and DelTakesOrdinaryFilesOnly calls it again for each
	// case after emptying the directory, so it has to fill an empty directory completely and set
	// xattrs afresh.
	void SetUp() override
	{
		d.put("a.txt", "a");
		d.put("B.TXT", "b");
		d.put("c.dat", "c");
		// Linux lets the owner of a directory unlink a read-only file in it, so the "Access
		// denied" the cases expect for ro.txt has to come from doscmd's own look at the mode.
		chmod(d.put("ro.txt").c_str(), 0444);
		d.put(".hid");
		d.put("longfilename.text");
		d.put("sub/in.txt");
		std::string hid = d.put("hid.txt"), sys = d.put("sys.txt");
		// DOS attribute bits: 0x22 is archive (0x20) with hidden (0x02), 0x24 is archive with
		// system (0x04). If either cannot be set, both files are removed below: without the
		// attribute they would be ordinary files, and "del *.txt" would rightly take them.
		xattrs = scratch::set_dos_attrib(hid, "0x22") && scratch::set_dos_attrib(sys, "0x24");
		if (!xattrs) {
			unlink(hid.c_str());
			unlink(sys.c_str());
		}
	}
	// Leaves hid.txt and sys.txt out of the result, so that one expected set per case serves
	// filesystems with and without extended attributes. That the two files survive is checked in
	// HiddenAndSystemFilesStay instead.
	std::set<std::string> left() const
	{
		std::set<std::string> names;
		// Cuts the directory and the slash after it: with the path "/tmp/x", six characters,
		// "/tmp/x/sub/in.txt" becomes "sub/in.txt". The walk reports directories too, so "sub" is
		// a name of its own.
		for (auto &e : std::filesystem::recursive_directory_iterator(d.path()))
			names.insert(e.path().string().substr(d.path().size() + 1));
		if (xattrs) {
			names.erase("hid.txt");
			names.erase("sys.txt");
		}
		return names;
	}
	// What stays of the fixture once the names given are gone.
	static std::set<std::string> without(std::initializer_list<const char *> gone)
	{
		// Has to match what SetUp makes, less hid.txt and sys.txt, which left() hides. A file
		// added there must be added here, or the cases fail.
		std::set<std::string> all = {"a.txt", "B.TXT",     "c.dat", "ro.txt", ".hid", "longfilename.text",
		                             "sub",   "sub/in.txt"};
		// Erasing a name that is not in the set does nothing, so a misspelt name in a case shows
		// up as a difference from left().
		for (const char *g : gone)
			all.erase(g);
		return all;
	}
};

TEST_F(Commands, DelTakesOrdinaryFilesOnly)
{
	// A case names just the fields that differ from the defaults: no input, no output, no message,
	// nothing deleted, exit code 0. Designated initializers must keep the order of the fields
	// here.
	struct Case {
		const char *what, *text;
		// Empty input is end of input at the first read, which the question takes for no.
		const char *input = "";
		std::string out = "", err = "";
		// A local struct has no fixture object to call on, so this default works because without()
		// is static.
		std::set<std::string> left = without({});
		int status = 0;
	} cases[] = {
		{.what = "all files, yes: the read-only one stays",
	     .text = "del *.*",
	     .input = "y\n",
	     .out = QUESTION + "y\n",
	     .err = "Access denied\n",
	     .left = without({"a.txt", "B.TXT", "c.dat"}),
	     .status = 1},
		{.what = "all files, blanks before Y",
	     .text = "DEL *.*",
	     .input = "  Y \n",
	     .out = QUESTION + "Y\n",
	     .err = "Access denied\n",
	     .left = without({"a.txt", "B.TXT", "c.dat"}),
	     .status = 1},
		{.what = "all files, no", .text = "del *.*", .input = "n\n", .out = QUESTION + "n\n"},
		{.what = "all files, end of input is no", .text = "del *.*", .out = QUESTION + "\n"},
		{.what = "all files, asked again",
	     .text = "del *.*",
	     .input = "x\n\ny\n",
	     .out = QUESTION + "x\nAre you sure (Y/N)?\nAre you sure (Y/N)?y\n",
	     .err = "Access denied\n",
	     .left = without({"a.txt", "B.TXT", "c.dat"}),
	     .status = 1},
		{.what = "????????.??? is all files",
	     .text = "del ????????.???",
	     .input = "n\n",
	     .out = QUESTION + "n\n"},
		{.what = "a directory is all its files",
	     .text = "del SUB",
	     .input = "y\n",
	     .out = QUESTION + "y\n",
	     .left = without({"sub/in.txt"})},
		{.what = "a trailing backslash too",
	     .text = "del sub\\",
	     .input = "y\n",
	     .out = QUESTION + "y\n",
	     .left = without({"sub/in.txt"})},
		{.what = "an extension",
	     .text = "del *.txt",
	     .err = "Access denied\n",
	     .left = without({"a.txt", "B.TXT"}),
	     .status = 1},
		{.what = "star alone: names without extension",
	     .text = "del *",
	     .err = "File not found\n",
	     .status = 1},
		{.what = "question mark", .text = "erase ?.TXT", .left = without({"a.txt", "B.TXT"})},
		{.what = "one name, any case", .text = "del A.TXT", .left = without({"a.txt"})},
		{.what = "a long Linux name by its own name",
	     .text = "del longfilename.text",
	     .left = without({"longfilename.text"})},
		{.what = "in a subdirectory", .text = "del sub\\*.TXT", .left = without({"sub/in.txt"})},
		{.what = "read-only", .text = "del ro.txt", .err = "Access denied\n", .status = 1},
		{.what = "hidden by its dot", .text = "del .hid", .err = "File not found\n", .status = 1},
		{.what = "nothing matches", .text = "del *.xyz", .err = "File not found\n", .status = 1},
		{.what = "missing directory", .text = "del nodir\\*.*", .err = "File not found\n", .status = 1},
		{.what = "NUL is no file", .text = "del nul", .err = "Access denied\n", .status = 1},
		{.what = "no parameter", .text = "del", .err = "Required parameter missing\n", .status = 1},
		{.what = "two parameters",
	     .text = "del a.txt B.TXT",
	     .err = "Too many parameters - B.TXT\n",
	     .status = 1},
		{.what = "a semicolon parts parameters",
	     .text = "del a.txt;B.TXT",
	     .err = "Too many parameters - B.TXT\n",
	     .status = 1},
		{.what = "no switches", .text = "del /p a.txt", .err = "Invalid switch - /p\n", .status = 1},
		{.what = "the answer from CON", .text = "del *.* < CON", .input = "n\n", .out = QUESTION + "n\n"},
		{.what = "CON is the keyboard, not the pipe",
	     .text = "echo y | del *.* < con.txt",
	     .input = "n\n",
	     .out = QUESTION + "n\n"},
		{.what = "a failure before the pipe fails the line",
	     .text = "del *.xyz | del a.txt",
	     .err = "File not found\n",
	     .left = without({"a.txt"}),
	     .status = 1},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		// remove_all takes the directory itself as well, and run() needs it there to change into.
		std::filesystem::create_directories(d.path());
		SetUp();
		// run() keeps the files for standard input and output in a scratch directory of its own,
		// so they never show up in left().
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, k.input);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		// For "del *.*" answered with y, a.txt, B.TXT and c.dat go. ro.txt stays and gives the one
		// "Access denied" and exit code 1; .hid, longfilename.text (12 characters before the dot,
		// where 8.3 allows 8) and sub with its file stay without a message.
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
	// Named outright, a hidden file is reported as missing, not as denied, the same answer as for
	// .hid.
	EXPECT_EQ(doscmd_run::run(d.path(), "del hid.txt").err, "File not found\n");
}

// A DOS device's name is never a file: DEL of one is refused as DOS refuses
// a device, and a wildcard DEL passes over Linux files whose names DOS reads
// as devices, which no DOS program can reach.
TEST_F(Commands, DevicesAreNeverDeleted)
{
	// Hides the fixture's d, so the files SetUp made are out of the way and the directory holds
	// just the names listed below.
	scratch::Dir d;
	// Device names, bare and with an extension, stand beside near misses that are ordinary files:
	// com5 and prntr.txt. "sub" is listed because the walk below reports directories.
	const std::set<std::string> all = {"a.txt",     "prn",  "con.txt", "aux",       "AUX.LOG",
	                                   "com1",      "lpt1", "CLOCK$",  "nul",       "com5",
	                                   "prntr.txt", "sub",  "sub/prn", "sub/in.txt"};
	struct Case {
		const char *what, *text;
		const char *input = "";
		std::string out = "", err = "";
		// The names the line deletes; what must stay is worked out from them in the loop.
		std::set<std::string> gone = {};
		int status = 0;
	} cases[] = {
		{.what = "PRN", .text = "del PRN", .err = "Access denied\n", .status = 1},
		{.what = "CON", .text = "del con", .err = "Access denied\n", .status = 1},
		{.what = "AUX with an extension", .text = "del AUX.LOG", .err = "Access denied\n", .status = 1},
		{.what = "COM1", .text = "DEL COM1", .err = "Access denied\n", .status = 1},
		{.what = "COM1 with a colon", .text = "del com1:", .err = "Access denied\n", .status = 1},
		{.what = "LPT1", .text = "erase LPT1", .err = "Access denied\n", .status = 1},
		{.what = "the clock", .text = "del CLOCK$", .err = "Access denied\n", .status = 1},
		{.what = "NUL with any extension", .text = "del NUL.*", .err = "Access denied\n", .status = 1},
		{.what = "in a directory", .text = "del sub\\PRN.TXT", .err = "Access denied\n", .status = 1},
		{.what = "in a missing directory", .text = "del nodir\\prn", .err = "File not found\n", .status = 1},
		{.what = "every file but the devices",
	     .text = "del *.*",
	     .input = "y\n",
	     .out = QUESTION + "y\n",
	     .gone = {"a.txt", "com5", "prntr.txt"}},
		{.what = "a directory's files but the devices",
	     .text = "del sub",
	     .input = "y\n",
	     .out = QUESTION + "y\n",
	     .gone = {"sub/in.txt"}},
		{.what = "a pattern only devices match", .text = "del ?U?", .err = "File not found\n", .status = 1},
		{.what = "COM5 is a file", .text = "del com5", .gone = {"com5"}},
		{.what = "so is a longer name", .text = "del PRNTR.TXT", .gone = {"prntr.txt"}},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		// "sub" is a directory and comes with the files put below it; putting it as a file would
		// block them.
		for (const std::string &f : all)
			if (f != "sub")
				d.put(f, "kept");
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, k.input);
		std::set<std::string> left;
		for (auto &e : std::filesystem::recursive_directory_iterator(d.path()))
			left.insert(e.path().string().substr(d.path().size() + 1));
		// "del *.*" must leave everything but a.txt, com5 and prntr.txt, with no message and exit
		// code 0, as devices are passed over silently. "del ?U?" matches just aux and nul, so
		// nothing is left to delete and the answer is "File not found".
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
	// The order of a directory walk is unspecified; the set sorts the lines by byte value, so two
	// listings can be compared as strings.
	std::set<std::string> lines;
	for (auto &e : std::filesystem::recursive_directory_iterator(dir)) {
		std::string name = e.path().string().substr(dir.size() + 1);
		// Finding skip and a slash at position 0 is a prefix test. With skip "drive",
		// "drive/IN.TXT" is left out, but the entry "drive" itself stays as "drive/", so its loss
		// would still show.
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
TEST_F(Commands, NoLineLeavesTheDrive)
{
	// Holds the drive's directory and, beside it, the file X, so that a climb that got out would
	// find something real to read, change or delete.
	scratch::Dir top;
	scratch::Env c{"DOS_DRIVE_C", nullptr};
	// Each case removes this directory and makes it again at the same path, so the path and the
	// variable set from it stay valid.
	const std::string drive = top.mkdir("drive");
	// doscmd inherits the environment through the fork and exec in run(), so this makes the
	// directory its drive C:.
	setenv("DOS_DRIVE_C", drive.c_str(), 1);
	// In the form and byte order of listing(), and the same files as the loop puts on the drive;
	// the two have to change together.
	const std::string in_drive = "IN.TXT=in\nSUB/\nSUB/IN.TXT=sub\n";
	struct Case {
		// Relative to the root of the drive, empty for the root itself. From SUB, "..\NEW.TXT"
		// ends in the root and works, while "..\..\ESC.TXT" goes one level higher and fails.
		const char *cwd = "";
		const char *text;
		const char *input = "";
		std::string out = "", err = "";
		int status = 0;
		std::string drive_after = "";  // empty: as before
	} cases[] = {
		{.text = "DEL ..\\X", .err = "File not found\n", .status = 1},
		{.text = "del \\..\\X", .err = "File not found\n", .status = 1},
		{.text = "DEL C:..\\X", .err = "File not found\n", .status = 1},
		{.text = "DEL C:\\..\\X", .err = "File not found\n", .status = 1},
		{.text = "DEL SUB\\..\\..\\X", .err = "File not found\n", .status = 1},
		{.text = "DEL .\\..\\X", .err = "File not found\n", .status = 1},
		{.text = "DEL ../X", .err = "File not found\n", .status = 1},
		{.text = "DEL C:/../X", .err = "File not found\n", .status = 1},
		{.text = "DEL ..\\*.*", .input = "y\n", .err = "File not found\n", .status = 1},
		{.text = "DEL ..", .input = "y\n", .err = "File not found\n", .status = 1},
		{.text = "DEL ..\\", .input = "y\n", .err = "File not found\n", .status = 1},
		{.text = "DEL ..\\PRN", .err = "File not found\n", .status = 1},
		{.cwd = "SUB", .text = "DEL ..\\..\\..\\X", .err = "File not found\n", .status = 1},
		{.cwd = "SUB", .text = "DEL C:..\\..\\X", .err = "File not found\n", .status = 1},
		{.text = "ECHO hi > ..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > \\..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > C:..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > C:\\..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > SUB\\..\\..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > .\\..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > ../ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi >> ..\\X", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > ..\\X", .err = "File creation error\n", .status = 1},
		{.text = "ECHO hi > ..\\NUL", .err = "File creation error\n", .status = 1},
		{.cwd = "SUB", .text = "ECHO hi > ..\\..\\ESC.TXT", .err = "File creation error\n", .status = 1},
		{.text = "DEL *.* < ..\\X", .err = "File not found\n", .status = 1},
		{.text = "ECHO hi < C:..\\X", .err = "File not found\n", .status = 1},
		// on the drive
		{.cwd = "SUB",
	     .text = "ECHO hi > ..\\NEW.TXT",
	     .drive_after = "IN.TXT=in\nNEW.TXT=hi \r\n\nSUB/\nSUB/IN.TXT=sub\n"},
		{.cwd = "SUB",
	     .text = "ECHO hi >> C:..\\IN.TXT",
	     .drive_after = "IN.TXT=inhi \r\n\nSUB/\nSUB/IN.TXT=sub\n"},
		{.cwd = "SUB", .text = "DEL C:..\\IN.TXT", .drive_after = "SUB/\nSUB/IN.TXT=sub\n"},
		{.text = "DEL SUB\\..\\IN.TXT", .drive_after = "SUB/\nSUB/IN.TXT=sub\n"},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(top.path());
		top.put("X", "outside");
		top.put("drive/IN.TXT", "in");
		top.put("drive/SUB/IN.TXT", "sub");
		// Taken after the refill and before the run, with the bytes of X, so a file made, changed
		// or deleted beside the drive makes the later listing differ.
		const std::string outside = listing(top.path(), "drive");
		doscmd_run::Result r = doscmd_run::run(drive + "/" + k.cwd, k.text, k.input);
		// Stays empty even for "DEL ..\*.*": the path is refused before the question is asked. The
		// y in its input is there so that a DEL that did ask would also go on to delete.
		EXPECT_EQ(r.out, k.out) << k.cwd << " " << k.text;
		EXPECT_EQ(r.err, k.err) << k.cwd << " " << k.text;
		EXPECT_EQ(r.status, k.status) << k.cwd << " " << k.text;
		// ECHO keeps the blank before the sign and ends with CR LF, and listing() adds its own LF:
		// appending to IN.TXT, which holds "in", gives "IN.TXT=inhi \r\n\n".
		EXPECT_EQ(listing(drive), k.drive_after.empty() ? in_drive : k.drive_after) << k.cwd << " " << k.text;
		// Checked for the lines that succeed as well, since a climb that stays on the drive must
		// not touch anything beside it either.
		EXPECT_EQ(listing(top.path(), "drive"), outside) << k.cwd << " " << k.text;
	}
}

}  // namespace
