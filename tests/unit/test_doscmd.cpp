// test_doscmd.cpp: the DOS-style interpreter on its own: DEL, ECHO, pipes and redirection.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <set>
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
struct Mixed : ::testing::Test {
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

TEST_F(Mixed, DelTakesOrdinaryFilesOnly)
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
		{"NUL is no file", "del nul", "", "", "File not found\n", without({}), 1},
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

TEST_F(Mixed, HiddenAndSystemFilesStay)
{
	if (!xattrs)
		GTEST_SKIP() << "no user extended attributes on this filesystem";
	doscmd_run::Result r = doscmd_run::run(d.path(), "del *.txt");
	EXPECT_TRUE(std::filesystem::exists(d / "hid.txt"));
	EXPECT_TRUE(std::filesystem::exists(d / "sys.txt"));
	EXPECT_EQ(doscmd_run::run(d.path(), "del hid.txt").err, "File not found\n");
}

TEST(Doscmd, EchoPipesAndRedirection)
{
	scratch::Dir d;
	// Stands for a file that must not be there afterwards.
	struct Case {
		const char *what, *text;
		std::string out, err, file, file_bytes;
		int status;
		bool xattrs = false;  // needs the hidden and system fixtures
	} cases[] = {
		{"words", "echo hello  world", "hello  world\n", "", "", "", 0},
		{"leading blanks go, trailing stay", "ECHO   hi  ", "hi  \n", "", "", "", 0},
		{"an empty line", "echo.", "\n", "", "", "", 0},
		{"the state", "echo", "ECHO is on\n", "", "", "", 0},
		{"on and off print nothing", "echo off", "", "", "", "", 0},
		{"no echo sign", "@echo x", "x\n", "", "", "", 0},
		{"shell signs are text", "echo a;touch P && $(touch P) `touch P` 'q' \"q\" & *",
		 "a;touch P && $(touch P) `touch P` 'q' \"q\" & *\n", "", "P", ABSENT, 0},
		{"into a file", "echo hi>OUT.TXT", "", "", "OUT.TXT", "hi\n", 0},
		{"the blank before the sign stays", "echo hi > out.txt", "", "", "out.txt", "hi \n", 0},
		{"appending", "echo more >> PRE.TXT", "", "", "PRE.TXT", "old\nmore \n", 0},
		{"replacing", "echo new > pre.txt", "", "", "PRE.TXT", "new \n", 0},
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
		{"CON without a terminal is standard output", "echo hi > CON", "hi \n", "", "CON", ABSENT, 0},
		{"con with an extension, in a directory", "echo hi >> sub\\con.txt", "hi \n", "", "sub/con.txt",
		 ABSENT, 0},
		{"CON before a pipe", "echo hi>CON|echo off", "hi\n", "", "CON", ABSENT, 0},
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
	EXPECT_EQ(scratch::slurp(d / "Y.TXT"), "y\n");
}

// A DOS program in the emulator that holds a file, by a lock of either kind
// on the byte at 2^32, keeps it as it is: a redirection that would empty or
// write it is refused.
TEST(Doscmd, RedirectionLeavesAFileTheEmulatorHolds)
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
	EXPECT_EQ(scratch::slurp(f), "old\r\nx\n");
}

// Output that cannot be written: a message, exit 1, and no empty file left
// by the redirection that made it. A file that was there stays, emptied by
// '>' as DOS leaves it.
TEST(Doscmd, WriteFailuresAreReported)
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
TEST(Doscmd, ConIsTheTerminal)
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
	while (shown.size() < 5 && poll(&p, 1, 2000) == 1) {
		ssize_t n = read(master, buf, sizeof buf);
		if (n <= 0)
			break;
		shown.append(buf, size_t(n));
	}
	EXPECT_EQ(shown, "hi \r\n");
	close(held);
	close(master);
}

}  // namespace
