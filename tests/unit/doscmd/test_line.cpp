// test_line.cpp: a command line: its pipes, the command each side names, an empty side, and the status of the whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "doscmd/run.h"
#include "scratch.h"

namespace {

using doscmd_run::QUESTION;

// Each side of a pipe reads what the one before it writes; the line's
// status is its last command's, or 1 when a command before it failed.
TEST(Line, PipesCommandsAndTheLinesStatus)
{
	scratch::Dir d;
	struct Case {
		const char *what, *text;
		std::string out = "", err = "";
		int status = 0;
		bool files_stay = true;
	} cases[] = {
		{.what = "a pipe", .text = "echo n | del *.*", .out = QUESTION + "n\n"},
		{.what = "the answer through the pipe",
	     .text = "echo y | del *.*",
	     .out = QUESTION + "y\n",
	     .files_stay = false},
		{.what = "four sides: the last one's output", .text = "echo a|echo b|echo c|echo d", .out = "d\r\n"},
		{.what = "the last side's failure",
	     .text = "echo x | del nofile",
	     .err = "File not found\n",
	     .status = 1},
		{.what = "an empty side", .text = "echo y |", .err = "Syntax error\n", .status = 1},
		{.what = "an empty first side", .text = "| echo x", .err = "Syntax error\n", .status = 1},
		{.what = "an empty middle side", .text = "echo y || del *.*", .err = "Syntax error\n", .status = 1},
		{.what = "a blank middle side", .text = "echo y |  | del *.*", .err = "Syntax error\n", .status = 1},
		{.what = "unknown command", .text = "format c:", .err = "Bad command or file name\n", .status = 1},
		{.what = "nor a Linux program", .text = "ls", .err = "Bad command or file name\n", .status = 1},
		{.what = "a name that only begins with ECHO",
	     .text = "ECHOX",
	     .err = "Bad command or file name\n",
	     .status = 1},
		{.what = "a name too long to be one",
	     .text = "echoechoecho x",
	     .err = "Bad command or file name\n",
	     .status = 1},
		{.what = "DELETE is no DEL",
	     .text = "delete a.txt",
	     .err = "Bad command or file name\n",
	     .status = 1},
		{.what = "ERASE is DEL", .text = "erase", .err = "Required parameter missing\n", .status = 1},
		{.what = "no echo sign, blanks around it", .text = "  @  echo x", .out = "x\r\n"},
		{.what = "the sign alone", .text = "@"},
		{.what = "nothing", .text = "  "},
	};
	for (const Case &k : cases) {
		std::filesystem::remove_all(d.path());
		d.put("A.TXT", "a");
		d.put("B.TXT", "b");
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		EXPECT_EQ(std::filesystem::exists(d / "A.TXT") && std::filesystem::exists(d / "B.TXT"), k.files_stay)
			<< k.what;
	}
}

// Where the pipe between two commands cannot be made (no handle left), the
// line fails with DOS's message, and no command of it runs.
TEST(Line, APipeThatCannotBeMade)
{
	scratch::Dir d;
	d.put("A.TXT", "a");
	doscmd_run::Result r = doscmd_run::run(d.path(), "echo y | del *.*", "", [] {
		// One handle more than are open: the loader's, and no pipe's two.
		int free_fd = dup(0);
		close(free_fd);
		struct rlimit rl = {rlim_t(free_fd + 1), rlim_t(free_fd + 1)};
		setrlimit(RLIMIT_NOFILE, &rl);
		// A sanitizer build's leak check at exit needs descriptors of its own.
		if (const char *asan = getenv("ASAN_OPTIONS"))
			setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
	});
	EXPECT_EQ(r.err, "Intermediate file error during pipe\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.status, 1);
	EXPECT_TRUE(std::filesystem::exists(d / "A.TXT"));
}

}  // namespace
