// test_output.cpp: doscmd's output that cannot be written, told with exit code 1 and no empty file left; CON as the terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "doscmd/run.h"
#include "scratch.h"

namespace {

using doscmd_run::ABSENT;
using doscmd_run::expect_file;

// Output that cannot be written: a message, exit 1, and no empty file left
// by the redirection that made it. A file that was there stays, emptied by
// '>' as DOS leaves it.
TEST(Output, WriteFailuresAreReported)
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
		std::function<void()> setup = nullptr;
		std::string err = "";
		int status = 0;
		std::string file = "", file_bytes = "";
	} cases[] = {
		{.what = "a full device", .text = "echo hi > Z:\\dev\\full", .err = FULL, .status = 1},
		{.what = "a full device through a drive", .text = "echo hi >> Q:\\FULL", .err = FULL, .status = 1},
		{.what = "the question on a full device",
	     .text = "del *.* > Q:\\full",
	     .err = FULL,
	     .status = 1,
	     .file = "PRE.TXT",
	     .file_bytes = "old\n"},
		{.what = "a full disk: a new file",
	     .text = "echo hi > NEW.TXT",
	     .setup = no_room,
	     .err = FULL,
	     .status = 1,
	     .file = "NEW.TXT",
	     .file_bytes = ABSENT},
		{.what = "a full disk: appending to a new file",
	     .text = "echo hi >> NEW.TXT",
	     .setup = no_room,
	     .err = FULL,
	     .status = 1,
	     .file = "NEW.TXT",
	     .file_bytes = ABSENT},
		{.what = "a full disk: the file replaced is emptied",
	     .text = "echo hi > PRE.TXT",
	     .setup = no_room,
	     .err = FULL,
	     .status = 1,
	     .file = "PRE.TXT"},
		{.what = "a full disk: appending",
	     .text = "echo hi >> pre.txt",
	     .setup = no_room,
	     .err = FULL,
	     .status = 1,
	     .file = "PRE.TXT",
	     .file_bytes = "old\n"},
		{.what = "a full disk before a pipe",
	     .text = "echo y > NEW.TXT | echo off",
	     .setup = no_room,
	     .err = FULL,
	     .status = 1,
	     .file = "NEW.TXT",
	     .file_bytes = ABSENT},
		{.what = "nothing to write", .text = "echo off > NEW.TXT", .setup = no_room, .file = "NEW.TXT"},
		{.what = "standard output closed",
	     .text = "echo hi",
	     .setup = no_output,
	     .err = "Write fault\n",
	     .status = 1},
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
TEST(Output, ConIsTheTerminal)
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
