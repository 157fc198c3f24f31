// test_doscmd.cpp: the DOS-style interpreter on its own: DEL, ECHO, pipes and redirection.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <set>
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

// "doscmd /c text" in directory cwd, with input as its standard input.
inline Result run(const std::string &cwd, const std::string &text, const std::string &input = "")
{
	scratch::Dir io;
	std::string in = io.put("in", input), out = io / "out", err = io / "err";
	std::string prog = bin_dir() + "/doscmd";
	pid_t pid = fork();
	if (pid == 0) {
		int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0600),
		    e = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
		dup2(i, 0);
		dup2(o, 1);
		dup2(e, 2);
		if (chdir(cwd.c_str()) != 0)
			_exit(126);
		execl(prog.c_str(), prog.c_str(), "/c", text.c_str(), (char *)nullptr);
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, scratch::slurp(out), scratch::slurp(err)};
}

}  // namespace doscmd_run

namespace {

const std::string QUESTION = "All files in directory will be deleted!\nAre you sure (Y/N)?";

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
	struct Case {
		const char *what, *text;
		std::string out, err, file, file_bytes;
		int status;
	} cases[] = {
		{"words", "echo hello  world", "hello  world\n", "", "", "", 0},
		{"leading blanks go, trailing stay", "ECHO   hi  ", "hi  \n", "", "", "", 0},
		{"an empty line", "echo.", "\n", "", "", "", 0},
		{"the state", "echo", "ECHO is on\n", "", "", "", 0},
		{"on and off print nothing", "echo off", "", "", "", "", 0},
		{"no echo sign", "@echo x", "x\n", "", "", "", 0},
		{"shell signs are text", "echo a;touch P && $(touch P) `touch P` 'q' \"q\" & *",
		 "a;touch P && $(touch P) `touch P` 'q' \"q\" & *\n", "", "P", "", 0},
		{"into a file", "echo hi>OUT.TXT", "", "", "OUT.TXT", "hi\n", 0},
		{"the blank before the sign stays", "echo hi > out.txt", "", "", "out.txt", "hi \n", 0},
		{"appending", "echo more >> PRE.TXT", "", "", "PRE.TXT", "old\nmore \n", 0},
		{"to NUL", "echo hi > NUL", "", "", "NUL", "", 0},
		{"nul with an extension", "echo hi > nul.txt", "", "", "nul.txt", "", 0},
		{"from a file", "del *.* < YES.TXT", QUESTION + "y\n", "Access denied\n", "RO.TXT", "ro", 1},
		{"missing input", "del *.* < NONE.TXT", "", "File not found\n", "", "", 1},
		{"missing directory", "echo x > NODIR\\X.TXT", "", "File creation error\n", "", "", 1},
		{"read-only target", "echo x > RO.TXT", "", "File creation error\n", "RO.TXT", "ro", 1},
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
		chmod(d.put("RO.TXT", "ro").c_str(), 0444);
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		if (k.file == "P" || k.file == "NUL" || k.file == "nul.txt") {
			EXPECT_FALSE(std::filesystem::exists(d / k.file)) << k.what;
		} else if (!k.file.empty()) {
			EXPECT_EQ(scratch::slurp(d / k.file), k.file_bytes) << k.what;
		}
	}
	// The sign of a pipe is what ends the file name, not a blank.
	EXPECT_EQ(doscmd_run::run(d.path(), "echo y>Y.TXT|del *.*").out, QUESTION + "\n");
	EXPECT_EQ(scratch::slurp(d / "Y.TXT"), "y\n");
}

}  // namespace
