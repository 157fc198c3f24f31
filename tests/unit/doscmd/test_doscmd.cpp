// test_doscmd.cpp: the DOS-style interpreter on its own: DEL, ECHO, pipes and redirection.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <set>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "scratch.h"

// Runs the doscmd interpreter built beside the unit tests, with its output captured.
namespace doscmd_run {

// The directory the unit test binary runs from, where doscmd is built too.
inline std::string bin_dir()
{
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		return ".";
	self[n] = '\0';
	std::string s = self;
	return s.substr(0, s.rfind('/'));
}

struct Result {
	int status;  // exit code, or -1 when killed
	std::string out, err;
};

// "doscmd /c text" in directory cwd, with input as its standard input, in a
// session of its own without a terminal; setup runs in the child just before
// doscmd starts. Standard error comes through a pipe, which a file-size limit
// set up there does not reach.
inline Result run(const std::string &cwd, const std::string &text, const std::string &input = "",
                  const std::function<void()> &setup = nullptr)
{
	scratch::Dir io;
	std::string in = io.put("in", input), out = io / "out";
	std::string prog = bin_dir() + "/doscmd";
	int e[2];
	if (pipe(e) != 0)
		return {-1, "", ""};
	pid_t pid = fork();
	if (pid == 0) {
		int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0600);
		dup2(i, 0);
		dup2(o, 1);
		dup2(e[1], 2);
		close(e[0]);
		close(e[1]);
		if (chdir(cwd.c_str()) != 0 || setsid() < 0)
			_exit(126);
		if (setup)
			setup();
		execl(prog.c_str(), prog.c_str(), "/c", text.c_str(), (char *)nullptr);
		_exit(127);
	}
	close(e[1]);
	std::string err = scratch::drain(e[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, scratch::slurp(out), err};
}

}  // namespace doscmd_run

namespace {

const std::string QUESTION = "All files in directory will be deleted!\nAre you sure (Y/N)?";
// A case's file that must not exist afterwards.
const std::string ABSENT = "(absent)";

// The file a case names holds bytes afterwards, or is absent; no name, no check.
void expect_file(const std::string &dir, const std::string &file, const std::string &bytes, const std::string &what)
{
	if (bytes == ABSENT) {
		EXPECT_FALSE(std::filesystem::exists(dir + "/" + file)) << what;
	} else if (!file.empty()) {
		EXPECT_EQ(scratch::slurp(dir + "/" + file), bytes) << what;
	}
}

// A directory of ordinary, read-only, hidden, system and directory entries.
struct Doscmd : ::testing::Test {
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

TEST_F(Doscmd, DelTakesOrdinaryFilesOnly)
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
		{"a long host name by its own name", "del longfilename.text", "", "", "",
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

TEST_F(Doscmd, HiddenAndSystemFilesStay)
{
	if (!xattrs)
		GTEST_SKIP() << "no user extended attributes on this filesystem";
	doscmd_run::Result r = doscmd_run::run(d.path(), "del *.txt");
	EXPECT_TRUE(std::filesystem::exists(d / "hid.txt"));
	EXPECT_TRUE(std::filesystem::exists(d / "sys.txt"));
	EXPECT_EQ(doscmd_run::run(d.path(), "del hid.txt").err, "File not found\n");
}

// A DOS device's name is never a file: DEL of one is refused as DOS refuses
// a device, and a wildcard DEL passes over host files whose names DOS reads
// as devices, which no DOS program can reach.
TEST_F(Doscmd, DevicesAreNeverDeleted)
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

// '>' and '>>' create only names a DOS program could: cut to 8.3 as DOS cuts
// them, and none at all for a name no DOS name can be. A file that the DOS
// lookup finds (exact, case aside, or by its 8.3 cut) is the one written.
TEST_F(Doscmd, NewFilesTakeDosNames)
{
	scratch::Dir d;
	const std::string REFUSED = "File creation error\n";
	struct Case {
		const char *what, *text;
		std::string err;
		int status;
		std::set<std::string> made;    // new entries afterwards
		std::string file, file_bytes;  // one file's bytes afterwards
	} cases[] = {
		{"cut to 8.3", "echo x > VERYLONGNAME.TEXT", "", 0, {"VERYLONG.TEX"}, "VERYLONG.TEX", "x \r\n"},
		{"cut, appending, in its own case", "echo x >>verylongname.text", "", 0, {"verylong.tex"}, "", ""},
		{"a long name without extension", "echo x>ABCDEFGHIJ", "", 0, {"ABCDEFGH"}, "ABCDEFGH", "x\r\n"},
		{"a trailing dot", "echo x>ABC.", "", 0, {"ABC"}, "", ""},
		{"in a directory", "echo x>sub\\LONGERNAME.TXT", "", 0, {"sub/LONGERNA.TXT"}, "", ""},
		{"a star", "echo x > a*b.txt", REFUSED, 1, {}, "", ""},
		{"a question mark", "echo x > a?b", REFUSED, 1, {}, "", ""},
		{"a star the cut would drop", "echo x > LONGERNAM*.TXT", REFUSED, 1, {}, "", ""},
		{"wildcards, appending", "echo x >> *.TXT", REFUSED, 1, {}, "", ""},
		{"quotes", "echo x > \"q\".txt", REFUSED, 1, {}, "", ""},
		{"a second dot", "echo x > A.B.C", REFUSED, 1, {}, "", ""},
		{"a leading dot", "echo x > .new", REFUSED, 1, {}, "", ""},
		{"a character DOS refuses", "echo x > a+b.txt", REFUSED, 1, {}, "", ""},
		{"in a missing directory", "echo x > nodir\\LONGERNAME.TXT", REFUSED, 1, {}, "", ""},
		{"a long host name is found whole", "echo x > LONGFILENAME.TEXT", "", 0, {}, "longfilename.text", "x \r\n"},
		{"and by its 8.3 cut", "echo x >> caller1000", "", 0, {}, "CALLER10", "old\r\nx \r\n"},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		d.put("longfilename.text", "old\r\n");
		d.put("CALLER10", "old\r\n");
		d.mkdir("sub");
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text);
		std::set<std::string> made;
		for (auto &e : std::filesystem::recursive_directory_iterator(d.path()))
			made.insert(e.path().string().substr(d.path().size() + 1));
		for (const char *old : {"longfilename.text", "CALLER10", "sub"})
			made.erase(old);
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		EXPECT_EQ(made, k.made) << k.what;
		expect_file(d.path(), k.file, k.file_bytes, k.what);
	}
}

// Run in doscmd's place before it starts: after 10 seconds, doscmd and every
// process of its line are killed, so an open that waits fails the test
// instead of hanging it. The watchdog goes with doscmd, and holds none of its
// handles.
void deadline()
{
	pid_t line = getpid();  // doscmd's own, its session's and its group's
	if (fork() != 0)
		return;
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != line)
		_exit(0);
	for (int fd = 0; fd < 3; fd++)
		close(fd);
	sleep(10);
	kill(-line, SIGKILL);
	_exit(0);
}

// A FIFO is never waited for: with nobody reading it, '>' and '>>' fail at
// once; with nobody writing it, '<' reads the end of the input, which DEL's
// question takes for no.
TEST_F(Doscmd, FifosNeverWait)
{
	scratch::Dir d;
	struct Case {
		const char *what, *text;
		std::string out, err;
		int status;
	} cases[] = {
		{"no reader", "echo x > P.TXT", "", "File creation error\n", 1},
		{"no reader, appending, any case", "echo x >> p.txt", "", "File creation error\n", 1},
		{"no reader after a pipe", "echo y | del *.* > P.TXT", "", "File creation error\n", 1},
		{"no writer", "del *.* < P.TXT", QUESTION + "\n", "", 0},
		{"no file to delete", "del P.TXT", "", "File not found\n", 1},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		d.put("A.TXT", "a");
		ASSERT_EQ(mkfifo((d / "P.TXT").c_str(), 0644), 0);
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, "", deadline);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		EXPECT_TRUE(std::filesystem::exists(d / "A.TXT")) << k.what;
		EXPECT_TRUE(std::filesystem::is_fifo(d / "P.TXT")) << k.what;
	}

	// With a reader there, the line goes to it.
	int reader = open((d / "P.TXT").c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(reader, 0);
	doscmd_run::Result r = doscmd_run::run(d.path(), "echo x > P.TXT", "", deadline);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(scratch::drain(reader), "x \r\n");

	// With a writer that answers late, the read waits for the answer: the
	// FIFO reads as a pipe once it is open.
	pid_t writer = fork();
	if (writer == 0) {
		int w = open((d / "P.TXT").c_str(), O_WRONLY);  // until doscmd opens it
		usleep(300 * 1000);
		_exit(w >= 0 && write(w, "y\n", 2) == 2 ? 0 : 1);
	}
	r = doscmd_run::run(d.path(), "del *.* < P.TXT", "", deadline);
	int st = 0;
	waitpid(writer, &st, 0);
	EXPECT_EQ(r.out, QUESTION + "y\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_FALSE(std::filesystem::exists(d / "A.TXT"));
	EXPECT_TRUE(std::filesystem::is_fifo(d / "P.TXT"));
}

TEST_F(Doscmd, EchoPipesAndRedirection)
{
	scratch::Dir d;
	// Stands for a file that must not be there afterwards.
	struct Case {
		const char *what, *text;
		std::string out, err, file, file_bytes;
		int status;
		bool xattrs = false;  // needs the hidden and system fixtures
	} cases[] = {
		{"words", "echo hello  world", "hello  world\r\n", "", "", "", 0},
		{"leading blanks go, trailing stay", "ECHO   hi  ", "hi  \r\n", "", "", "", 0},
		{"an empty line", "echo.", "\r\n", "", "", "", 0},
		{"the state", "echo", "ECHO is on\r\n", "", "", "", 0},
		{"on and off print nothing", "echo off", "", "", "", "", 0},
		{"no echo sign", "@echo x", "x\r\n", "", "", "", 0},
		{"shell signs are text", "echo a;touch P && $(touch P) `touch P` 'q' \"q\" & *",
		 "a;touch P && $(touch P) `touch P` 'q' \"q\" & *\r\n", "", "P", ABSENT, 0},
		{"into a file", "echo hi>OUT.TXT", "", "", "OUT.TXT", "hi\r\n", 0},
		{"the blank before the sign stays", "echo hi > out.txt", "", "", "out.txt", "hi \r\n", 0},
		{"appending", "echo more >> PRE.TXT", "", "", "PRE.TXT", "old\nmore \r\n", 0},
		{"replacing", "echo new > pre.txt", "", "", "PRE.TXT", "new \r\n", 0},
		{"to NUL", "echo hi > NUL", "", "", "NUL", ABSENT, 0},
		{"nul with an extension", "echo hi > nul.txt", "", "", "nul.txt", ABSENT, 0},
		{"from a file", "del *.* < YES.TXT", QUESTION + "y\n", "Access denied\n", "RO.TXT", "ro", 1},
		{"missing input", "del *.* < NONE.TXT", "", "File not found\n", "", "", 1},
		{"missing directory", "echo x > NODIR\\X.TXT", "", "File creation error\n", "", "", 1},
		{"a directory", "echo x > SUB", "", "File creation error\n", "", "", 1},
		{"read-only target", "echo x > RO.TXT", "", "Access denied\n", "RO.TXT", "ro", 1},
		{"read-only, appending", "echo x >> ro.txt", "", "Access denied\n", "RO.TXT", "ro", 1},
		{"hidden by its dot", "echo x > .HID", "", "Access denied\n", ".hid", "hid", 1},
		{"hidden by its dot, appending", "echo x >> .hid", "", "Access denied\n", ".hid", "hid", 1},
		{"hidden", "echo x > HID.TXT", "", "Access denied\n", "HID.TXT", "hid", 1, true},
		{"system, appending", "echo x >> SYS.TXT", "", "Access denied\n", "SYS.TXT", "sys", 1, true},
		{"CON without a terminal is standard output", "echo hi > CON", "hi \r\n", "", "CON", ABSENT, 0},
		{"con with an extension, in a directory", "echo hi >> sub\\con.txt", "hi \r\n", "", "sub/con.txt",
		 ABSENT, 0},
		{"CON before a pipe", "echo hi>CON|echo off", "hi\r\n", "", "CON", ABSENT, 0},
		{"PRN is no file", "echo hi > PRN", "", "Not ready error writing device PRN\n", "PRN", ABSENT, 1},
		{"a device with an extension", "echo hi > aux.txt", "", "Not ready error writing device AUX\n",
		 "aux.txt", ABSENT, 1},
		{"a device with a colon, in a directory", "echo hi >> SUB\\com1:",
		 "", "Not ready error writing device COM1\n", "sub/com1:", ABSENT, 1},
		{"a host file of a device's name stays", "echo hi > LPT2", "", "Not ready error writing device LPT2\n",
		 "lpt2", "lp", 1},
		{"the clock", "echo hi > CLOCK$", "", "Not ready error writing device CLOCK$\n", "CLOCK$", ABSENT, 1},
		{"no input from a device", "del *.* < COM3", "", "Not ready error reading device COM3\n", "", "", 1},
		{"a device in a missing directory", "echo hi > NODIR\\PRN", "", "File creation error\n", "", "", 1},
		{"no file name", "echo x >", "", "Syntax error\n", "", "", 1},
		{"a pipe", "echo n | del *.*", QUESTION + "n\n", "", "", "", 0},
		{"an empty side", "echo y |", "", "Syntax error\n", "", "", 1},
		{"unknown command", "format c:", "", "Bad command or file name\n", "", "", 1},
		{"nor a host program", "ls", "", "Bad command or file name\n", "", "", 1},
		{"nothing", "  ", "", "", "", "", 0},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		std::filesystem::create_directories(d.path());
		d.put("PRE.TXT", "old\n");
		d.put("YES.TXT", "y\n");
		d.put(".hid", "hid");
		d.put("lpt2", "lp");
		d.mkdir("sub");
		chmod(d.put("RO.TXT", "ro").c_str(), 0444);
		bool xattrs = scratch::set_dos_attrib(d.put("HID.TXT", "hid"), "0x22") &&
		              scratch::set_dos_attrib(d.put("SYS.TXT", "sys"), "0x24");
		if (k.xattrs && !xattrs)
			continue;  // no user extended attributes on this filesystem
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		expect_file(d.path(), k.file, k.file_bytes, k.what);
	}
	// The sign of a pipe is what ends the file name, not a blank.
	EXPECT_EQ(doscmd_run::run(d.path(), "echo y>Y.TXT|del *.*").out, QUESTION + "\n");
	EXPECT_EQ(scratch::slurp(d / "Y.TXT"), "y\r\n");
}

// A DOS program in the emulator that holds a file, by a lock of either kind
// on the byte at 2^32, keeps it as it is: a redirection that would empty or
// write it is refused.
TEST_F(Doscmd, RedirectionLeavesAFileTheEmulatorHolds)
{
	scratch::Dir d;
	std::string f = d.put("NOTES.TXT", "old\r\n");
	for (short type : {F_RDLCK, F_WRLCK}) {
		for (const char *text : {"echo x > NOTES.TXT", "echo x >> notes.txt"}) {
			scratch::EmuHolder holder(f, type);
			ASSERT_GT(holder.pid, 0) << text;
			doscmd_run::Result r = doscmd_run::run(d.path(), text);
			EXPECT_EQ(r.status, 1) << text;
			EXPECT_EQ(r.err, "Access denied\n") << text;
			EXPECT_EQ(r.out, "") << text;
			EXPECT_EQ(scratch::slurp(f), "old\r\n") << text;
		}
	}
	doscmd_run::Result r = doscmd_run::run(d.path(), "echo x>>NOTES.TXT");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(scratch::slurp(f), "old\r\nx\r\n");
}

// Output that cannot be written: a message, exit 1, and no empty file left
// by the redirection that made it. A file that was there stays, emptied by
// '>' as DOS leaves it.
TEST_F(Doscmd, WriteFailuresAreReported)
{
	scratch::Dir d;
	scratch::Env dev("DOS_DRIVE_Q", "/dev");
	const std::string FULL = "Insufficient disk space\n";
	// The file-size limit stands for a full disk: the file can be made, no
	// byte goes in.
	auto no_room = [] {
		struct rlimit none = {0, 0};
		setrlimit(RLIMIT_FSIZE, &none);
	};
	auto no_output = [] { close(STDOUT_FILENO); };
	struct Case {
		const char *what, *text;
		std::function<void()> setup;
		std::string err;
		int status;
		std::string file, file_bytes;
	} cases[] = {
		{"a full device", "echo hi > Z:\\dev\\full", nullptr, FULL, 1, "", ""},
		{"a full device through a drive", "echo hi >> Q:\\FULL", nullptr, FULL, 1, "", ""},
		{"the question on a full device", "del *.* > Q:\\full", nullptr, FULL, 1, "PRE.TXT", "old\n"},
		{"a full disk: a new file", "echo hi > NEW.TXT", no_room, FULL, 1, "NEW.TXT", ABSENT},
		{"a full disk: appending to a new file", "echo hi >> NEW.TXT", no_room, FULL, 1, "NEW.TXT", ABSENT},
		{"a full disk: the file replaced is emptied", "echo hi > PRE.TXT", no_room, FULL, 1, "PRE.TXT", ""},
		{"a full disk: appending", "echo hi >> pre.txt", no_room, FULL, 1, "PRE.TXT", "old\n"},
		{"a full disk before a pipe", "echo y > NEW.TXT | echo off", no_room, FULL, 1, "NEW.TXT", ABSENT},
		{"nothing to write", "echo off > NEW.TXT", no_room, "", 0, "NEW.TXT", ""},
		{"standard output closed", "echo hi", no_output, "Write fault\n", 1, "", ""},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		std::filesystem::create_directories(d.path());
		d.put("PRE.TXT", "old\n");
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, "", k.setup);
		EXPECT_EQ(r.out, "") << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		expect_file(d.path(), k.file, k.file_bytes, k.what);
	}
}

// With a terminal, CON is the terminal even when doscmd's own output is
// redirected, as a DOS batch file shows a message on the screen.
TEST_F(Doscmd, ConIsTheTerminal)
{
	scratch::Dir d;
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	std::string slave = ptsname(master);
	// Held open here so that what doscmd wrote stays readable after it ends.
	int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
	ASSERT_GE(held, 0);
	auto terminal = [&slave] {
		int t = open(slave.c_str(), O_RDWR);  // a session leader's first terminal becomes its own
		if (t >= 0)
			close(t);
	};
	doscmd_run::Result r = doscmd_run::run(d.path(), "echo hi > CON", "", terminal);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_FALSE(std::filesystem::exists(d / "CON"));
	std::string shown;
	char buf[64];
	struct pollfd p = {master, POLLIN, 0};
	while (shown.size() < 6 && poll(&p, 1, 2000) == 1) {
		ssize_t n = read(master, buf, sizeof buf);
		if (n <= 0)
			break;
		shown.append(buf, size_t(n));
	}
	// ECHO's own CR LF, the LF shown as CR LF by the terminal's output processing.
	EXPECT_EQ(shown, "hi \r\r\n");
	close(held);
	close(master);
}

}  // namespace
