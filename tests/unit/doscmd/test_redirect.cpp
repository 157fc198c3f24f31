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
		// A case names only the fields that differ from these defaults, so a text without out, err
		// or status is expected to run silently and succeed.
		std::string out = "", err = "";
		int status = 0;
	} cases[] = {
		{.what = "no reader", .text = "echo x > P.TXT", .err = "File creation error\n", .status = 1},
		{.what = "no reader, appending, any case",
	     .text = "echo x >> p.txt",
	     .err = "File creation error\n",
	     .status = 1},
		{.what = "no reader after a pipe",
	     .text = "echo y | del *.* > P.TXT",
	     .err = "File creation error\n",
	     .status = 1},
		{.what = "no writer", .text = "del *.* < P.TXT", .out = QUESTION + "\n"},
		{.what = "no file to delete", .text = "del P.TXT", .err = "File not found\n", .status = 1},
	};
	// Each pass starts from a new directory that holds just A.TXT and the FIFO. What the last pass
	// leaves behind is used again by the two checks after the loop, so the last case must be one
	// that keeps both entries.
	for (const Case &k : cases) {
		// This takes away the scratch directory itself too. mkfifo makes no parent directory, so
		// A.TXT has to be put first.
		std::filesystem::remove_all(d.path());
		d.put("A.TXT", "a");
		ASSERT_EQ(mkfifo((d / "P.TXT").c_str(), 0644), 0);
		// What can go wrong here is an open that blocks, so the runs in this test are given the
		// deadline hook, while those on plain files go without.
		doscmd_run::Result r = doscmd_run::run(d.path(), k.text, "", deadline);
		EXPECT_EQ(r.out, k.out) << k.what;
		EXPECT_EQ(r.err, k.err) << k.what;
		EXPECT_EQ(r.status, k.status) << k.what;
		// A.TXT shows that no DEL went ahead: with "echo y | del *.* > P.TXT" the yes is waiting
		// in the pipe, but the failed redirection must stop the command before it acts on it.
		EXPECT_TRUE(std::filesystem::exists(d / "A.TXT")) << k.what;
		// The entry must still be a FIFO: '>' may not put a regular file in its place, and DEL may
		// not take it for a file.
		EXPECT_TRUE(std::filesystem::is_fifo(d / "P.TXT")) << k.what;
	}

	// With a reader there, the line goes to it.
	int reader = open((d / "P.TXT").c_str(), O_RDONLY | O_NONBLOCK);
	// With O_NONBLOCK the read end opens at once though nobody writes yet. A blocking open would
	// wait for a writer that is started only by the run below, and the test would hang.
	ASSERT_GE(reader, 0);
	doscmd_run::Result r = doscmd_run::run(d.path(), "echo x > P.TXT", "", deadline);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	// The bytes stay in the FIFO's buffer while this read end is open, so they can be collected
	// after doscmd has ended.
	EXPECT_EQ(scratch::drain(reader), "x \r\n");

	// With a writer that answers late, the read waits for the answer: the
	// FIFO reads as a pipe once it is open.
	pid_t writer = fork();
	// The child's open blocks until there is a reader, so it must be a process of its own beside
	// the run below. It leaves by _exit, which keeps it from running the test program's exit
	// handlers or flushing its copied output buffers.
	if (writer == 0) {
		int w = open((d / "P.TXT").c_str(), O_WRONLY);  // until doscmd opens it
		usleep(300 * 1000);
		_exit(w >= 0 && write(w, "y\n", 2) == 2 ? 0 : 1);
	}
	r = doscmd_run::run(d.path(), "del *.* < P.TXT", "", deadline);
	int st = 0;
	// The child gets past its open only once doscmd has opened the FIFO, so waiting for it before
	// the run would block forever.
	waitpid(writer, &st, 0);
	// The answer is shown after the question: "y" and a line end here, a bare line end in the case
	// without a writer.
	EXPECT_EQ(r.out, QUESTION + "y\n");
	EXPECT_EQ(r.status, 0);
	// The yes deletes A.TXT, while *.* passes over the FIFO beside it.
	EXPECT_FALSE(std::filesystem::exists(d / "A.TXT"));
	EXPECT_TRUE(std::filesystem::is_fifo(d / "P.TXT"));
}

TEST(Redirect, EchoPipesAndRedirection)
{
	scratch::Dir d;
	// Stands for a file that must not be there afterwards.
	struct Case {
		// Designated initializers must follow the order of declaration, so in this table file and
		// file_bytes come before status, unlike in the FIFO cases above.
		const char *what, *text;
		std::string out = "", err = "", file = "", file_bytes = "";
		int status = 0;
		bool xattrs = false;  // needs the hidden and system fixtures
	} cases[] = {
		{.what = "words", .text = "echo hello  world", .out = "hello  world\r\n"},
		{.what = "leading blanks go, trailing stay", .text = "ECHO   hi  ", .out = "hi  \r\n"},
		{.what = "an empty line", .text = "echo.", .out = "\r\n"},
		{.what = "the state", .text = "echo", .out = "ECHO is on\r\n"},
		{.what = "on and off print nothing", .text = "echo off"},
		{.what = "no echo sign", .text = "@echo x", .out = "x\r\n"},
		{.what = "shell signs are text",
	     .text = "echo a;touch P && $(touch P) `touch P` 'q' \"q\" & *",
	     .out = "a;touch P && $(touch P) `touch P` 'q' \"q\" & *\r\n",
	     .file = "P",
	     .file_bytes = ABSENT},
		{.what = "into a file", .text = "echo hi>OUT.TXT", .file = "OUT.TXT", .file_bytes = "hi\r\n"},
		{.what = "the blank before the sign stays",
	     .text = "echo hi > out.txt",
	     .file = "out.txt",
	     .file_bytes = "hi \r\n"},
		{.what = "appending",
	     .text = "echo more >> PRE.TXT",
	     .file = "PRE.TXT",
	     .file_bytes = "old\nmore \r\n"},
		{.what = "replacing", .text = "echo new > pre.txt", .file = "PRE.TXT", .file_bytes = "new \r\n"},
		{.what = "to NUL", .text = "echo hi > NUL", .file = "NUL", .file_bytes = ABSENT},
		{.what = "nul with an extension",
	     .text = "echo hi > nul.txt",
	     .file = "nul.txt",
	     .file_bytes = ABSENT},
		{.what = "from a file",
	     .text = "del *.* < YES.TXT",
	     .out = QUESTION + "y\n",
	     .err = "Access denied\n",
	     .file = "RO.TXT",
	     .file_bytes = "ro",
	     .status = 1},
		{.what = "missing input", .text = "del *.* < NONE.TXT", .err = "File not found\n", .status = 1},
		{.what = "missing directory",
	     .text = "echo x > NODIR\\X.TXT",
	     .err = "File creation error\n",
	     .status = 1},
		{.what = "a directory", .text = "echo x > SUB", .err = "File creation error\n", .status = 1},
		{.what = "read-only target",
	     .text = "echo x > RO.TXT",
	     .err = "Access denied\n",
	     .file = "RO.TXT",
	     .file_bytes = "ro",
	     .status = 1},
		{.what = "read-only, appending",
	     .text = "echo x >> ro.txt",
	     .err = "Access denied\n",
	     .file = "RO.TXT",
	     .file_bytes = "ro",
	     .status = 1},
		{.what = "hidden by its dot",
	     .text = "echo x > .HID",
	     .err = "Access denied\n",
	     .file = ".hid",
	     .file_bytes = "hid",
	     .status = 1},
		{.what = "hidden by its dot, appending",
	     .text = "echo x >> .hid",
	     .err = "Access denied\n",
	     .file = ".hid",
	     .file_bytes = "hid",
	     .status = 1},
		{.what = "hidden",
	     .text = "echo x > HID.TXT",
	     .err = "Access denied\n",
	     .file = "HID.TXT",
	     .file_bytes = "hid",
	     .status = 1,
	     .xattrs = true},
		{.what = "system, appending",
	     .text = "echo x >> SYS.TXT",
	     .err = "Access denied\n",
	     .file = "SYS.TXT",
	     .file_bytes = "sys",
	     .status = 1,
	     .xattrs = true},
		{.what = "CON without a terminal is standard output",
	     .text = "echo hi > CON",
	     .out = "hi \r\n",
	     .file = "CON",
	     .file_bytes = ABSENT},
		{.what = "con with an extension, in a directory",
	     .text = "echo hi >> sub\\con.txt",
	     .out = "hi \r\n",
	     .file = "sub/con.txt",
	     .file_bytes = ABSENT},
		{.what = "CON before a pipe",
	     .text = "echo hi>CON|echo off",
	     .out = "hi\r\n",
	     .file = "CON",
	     .file_bytes = ABSENT},
		{.what = "PRN is no file",
	     .text = "echo hi > PRN",
	     .err = "Not ready error writing device PRN\n",
	     .file = "PRN",
	     .file_bytes = ABSENT,
	     .status = 1},
		{.what = "a device with an extension",
	     .text = "echo hi > aux.txt",
	     .err = "Not ready error writing device AUX\n",
	     .file = "aux.txt",
	     .file_bytes = ABSENT,
	     .status = 1},
		{.what = "a device with a colon, in a directory",
	     .text = "echo hi >> SUB\\com1:",
	     .err = "Not ready error writing device COM1\n",
	     .file = "sub/com1:",
	     .file_bytes = ABSENT,
	     .status = 1},
		{.what = "a Linux file of a device's name stays",
	     .text = "echo hi > LPT2",
	     .err = "Not ready error writing device LPT2\n",
	     .file = "lpt2",
	     .file_bytes = "lp",
	     .status = 1},
		{.what = "the clock",
	     .text = "echo hi > CLOCK$",
	     .err = "Not ready error writing device CLOCK$\n",
	     .file = "CLOCK$",
	     .file_bytes = ABSENT,
	     .status = 1},
		{.what = "no input from a device",
	     .text = "del *.* < COM3",
	     .err = "Not ready error reading device COM3\n",
	     .status = 1},
		{.what = "a device in a missing directory",
	     .text = "echo hi > NODIR\\PRN",
	     .err = "File creation error\n",
	     .status = 1},
		{.what = "no file name", .text = "echo x >", .err = "Syntax error\n", .status = 1},
	};
	for (const Case &k : cases) {
		// Cases empty, extend and delete these files, so the whole set is made anew for each one
		// and no case depends on another.
		std::filesystem::remove_all(d.path());
		std::filesystem::create_directories(d.path());
		d.put("PRE.TXT", "old\n");
		d.put("YES.TXT", "y\n");
		d.put(".hid", "hid");
		// The lower-case names are deliberate: the cases write LPT2, .HID and SUB, so they also go
		// through the lookup that ignores case.
		d.put("lpt2", "lp");
		d.mkdir("sub");
		// The mode is changed after the bytes are in, as a file already read-only could refuse
		// them.
		chmod(d.put("RO.TXT", "ro").c_str(), 0444);
		// 0x22 is the DOS hidden bit 0x02 with archive 0x20, and 0x24 is system 0x04 with archive.
		// If the first call fails, SYS.TXT is not even made; just the cases marked xattrs are then
		// skipped, and the others still run.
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
	// ECHO's line went into the file, so DEL found its pipe empty and took that for no. There is
	// no blank before '>', hence none after the y.
	EXPECT_EQ(scratch::slurp(d / "Y.TXT"), "y\r\n");
}

// A DOS program in the emulator that holds a file, by a lock of either kind
// on the byte at 2^32, keeps it as it is: a redirection that would empty or
// write it is refused.
TEST(Redirect, RedirectionLeavesAFileTheEmulatorHolds)
{
	scratch::Dir d;
	std::string f = d.put("NOTES.TXT", "old\r\n");
	// Both types matter: a read lock conflicts only with a write lock, so a check that asked for a
	// read lock would miss the F_RDLCK holder.
	for (short type : {F_RDLCK, F_WRLCK}) {
		for (const char *text : {"echo x > NOTES.TXT", "echo x >> notes.txt"}) {
			// The holder is scoped to one pass, and the run after the loops counts on none being
			// left.
			scratch::EmuHolder holder(f, type);
			// Without a holder the command would succeed and change the file, so the later checks
			// would mean nothing.
			ASSERT_GT(holder.pid, 0) << text;
			doscmd_run::Result r = doscmd_run::run(d.path(), text);
			EXPECT_EQ(r.status, 1) << text;
			EXPECT_EQ(r.err, "Access denied\n") << text;
			EXPECT_EQ(r.out, "") << text;
			// The message alone is not enough: a '>' that emptied the file on opening and looked
			// for the lock afterwards would also report an error, but the old bytes would be gone.
			EXPECT_EQ(scratch::slurp(f), "old\r\n") << text;
		}
	}
	// The same file with no holder takes the append, which shows that the refusals came from the
	// lock and not from the file or its name.
	doscmd_run::Result r = doscmd_run::run(d.path(), "echo x>>NOTES.TXT");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(scratch::slurp(f), "old\r\nx\r\n");
}

}  // namespace
