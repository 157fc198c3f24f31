// test_redirect.cpp: '<', '>' and '>>' with ECHO and pipes: devices by name, FIFOs never waited for, files the emulator holds left alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "doscmd/run.h"
#include "scratch.h"

namespace {

using doscmd_run::QUESTION;
using doscmd_run::ABSENT;
using doscmd_run::expect_file;
using doscmd_run::deadline;

// A FIFO is never waited for: with nobody reading it, '>' and '>>' fail at
// once; with nobody writing it, '<' reads the end of the input, which DEL's
// question takes for no.
TEST(Redirect, FifosNeverWait)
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

TEST(Redirect, EchoPipesAndRedirection)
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
		{"a Linux file of a device's name stays", "echo hi > LPT2", "", "Not ready error writing device LPT2\n",
		 "lpt2", "lp", 1},
		{"the clock", "echo hi > CLOCK$", "", "Not ready error writing device CLOCK$\n", "CLOCK$", ABSENT, 1},
		{"no input from a device", "del *.* < COM3", "", "Not ready error reading device COM3\n", "", "", 1},
		{"a device in a missing directory", "echo hi > NODIR\\PRN", "", "File creation error\n", "", "", 1},
		{"no file name", "echo x >", "", "Syntax error\n", "", "", 1},
		{"a pipe", "echo n | del *.*", QUESTION + "n\n", "", "", "", 0},
		{"an empty side", "echo y |", "", "Syntax error\n", "", "", 1},
		{"unknown command", "format c:", "", "Bad command or file name\n", "", "", 1},
		{"nor a Linux program", "ls", "", "Bad command or file name\n", "", "", 1},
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
TEST(Redirect, RedirectionLeavesAFileTheEmulatorHolds)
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

}  // namespace
