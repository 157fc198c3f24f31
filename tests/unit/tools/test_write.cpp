// test_write.cpp: writing, appending and testing files through the toolkit's current stream.
#include <gtest/gtest.h>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// Covers the path of one text to disk: every line feed becomes CR LF, whether inside the text or
// added by Fwritelinec, and the text is never taken as a format.
TEST(Write, BytesOnDisk)
{
	scratch::Dir d;
	struct Case {
		const char *what;
		// Opening and writing are chosen per case. Neither call passes a stream to the other; they
		// meet in the toolkit's current one, so the order is open, write, close.
		void (*open)(const char *);
		// Put on disk before opening, so Wopenfile has something to empty and Aopenfile something
		// to keep.
		std::string before = "";
		void (*write)(const char *);
		const char *text;
		std::string after;
	} cases[] = {
		{.what = "line end as CR LF",
	     .open = Wopenfile,
	     .write = Fwritelinec,
	     .text = "abc",
	     .after = "abc\r\n"},
		{.what = "nothing added", .open = Wopenfile, .write = Fwriteline, .text = "abc", .after = "abc"},
		{.what = "percent is a character",
	     .open = Wopenfile,
	     .write = Fwriteline,
	     .text = "50%s%d%%",
	     .after = "50%s%d%%"},
		{.what = "inner line feeds too",
	     .open = Wopenfile,
	     .write = Fwritelinec,
	     .text = "a\nb",
	     .after = "a\r\nb\r\n"},
		{.what = "write empties",
	     .open = Wopenfile,
	     .before = "old text\r\n",
	     .write = Fwriteline,
	     .text = "",
	     .after = ""},
		{.what = "append keeps",
	     .open = Aopenfile,
	     .before = "old\r\n",
	     .write = Fwritelinec,
	     .text = "new",
	     .after = "old\r\nnew\r\n"},
		{.what = "append after a Ctrl-Z",
	     .open = Aopenfile,
	     .before = "old\x1A",
	     .write = Fwriteline,
	     .text = "x",
	     .after = "old\x1Ax"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("LOG.TXT", k.before);
		k.open(p.c_str());
		k.write(k.text);
		// Written text may still sit in the stream's buffer, so the file is closed before it is
		// read back.
		Fclosefile();
		EXPECT_EQ(scratch::slurp(p), k.after) << k.what;
	}
}

TEST(Write, CreatesMissingFilesWithTheNameAsWritten)
{
	scratch::Dir d;
	struct Case {
		void (*open)(const char *);
		const char *name;
	} cases[] = {{.open = Wopenfile, .name = "New.Txt"}, {.open = Aopenfile, .name = "Other.LOG"}};
	for (const Case &k : cases) {
		k.open((d / k.name).c_str());
		Fwritelinec("x");
		Fclosefile();
		// Read back under the same spelling: a name turned to capitals on creation would not be
		// found.
		EXPECT_EQ(scratch::slurp(d / k.name), "x\r\n") << k.name;
	}
}

TEST(Write, FailureMessagesAndExitCode)
{
	scratch::Dir d;
	std::string ro = d.put("RO.TXT", "keep");
	// Its content is compared at the end, because a refused write must not have emptied it first.
	chmod(ro.c_str(), 0444);
	d.mkdir("ADIR");
	struct Case {
		void (*open)(const char *);
		// The two open calls word their failure differently, and the texts are compared to the
		// letter.
		std::string name, words;
	} cases[] = {
		{.open = Wopenfile, .name = d / "NODIR/X.TXT", .words = " file is cannot be written!"},
		{.open = Wopenfile, .name = ro, .words = " file is cannot be written!"},
		{.open = Wopenfile, .name = d / "ADIR", .words = " file is cannot be written!"},
		{.open = Aopenfile, .name = d / "NODIR/X.TXT", .words = " file cannot be opened!"},
		{.open = Aopenfile, .name = ro, .words = " file cannot be opened!"},
		{.open = Aopenfile, .name = "Q:\\UNMAPPED.TXT", .words = " file cannot be opened!"},
	};
	scratch::Env q("DOS_DRIVE_Q", nullptr);
	for (const Case &k : cases) {
		// A failed open ends the program with status 1, so each one needs a child.
		scratch::Child c = scratch::run_child([&] { k.open(k.name.c_str()); });
		EXPECT_EQ(c.status, 1) << k.name;
		EXPECT_EQ(c.out, "\a\n\n" + k.name + k.words + "\n\n") << k.name;
	}
	EXPECT_EQ(scratch::slurp(ro), "keep");
}

// Capitals make no difference to the search, so there.txt finds THERE.TXT. A directory counts as
// no file.
TEST(Write, FexistOpensForReadingAndLeavesNoStream)
{
	scratch::Dir d;
	d.put("THERE.TXT", "x");
	d.mkdir("ADIR");
	struct Case {
		std::string name;
		int16_t want;
	} cases[] = {
		{.name = d / "THERE.TXT", .want = 1},       {.name = d / "there.txt", .want = 1},
		{.name = d / "MISSING.TXT", .want = 0},     {.name = d / "ADIR", .want = 0},
		{.name = d / "NODIR/THERE.TXT", .want = 0},
	};
	for (const Case &k : cases) {
		EXPECT_EQ(Fexist(k.name.c_str()), k.want) << k.name;
		EXPECT_EQ(toolkit.fPr, nullptr) << k.name;
	}
	// A FIFO nobody writes is no file to read, and asking does not wait for a writer.
	std::string fifo = d / "PIPE";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	scratch::Child c = scratch::run_child([&] {
		// If the open waited for a writer, the alarm would kill the child after 5 seconds and the
		// test would fail instead of hanging. The answer travels back as the exit status.
		alarm(5);
		_exit(Fexist(fifo.c_str()) == 0 && toolkit.fPr == nullptr ? 0 : 1);
	});
	EXPECT_EQ(c.status, 0);
	// Far more calls than there are streams: each one gives its handle back.
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(Fexist((d / "THERE.TXT").c_str()), 1) << i;
	// A stream must still be available after the 100 calls above; it is closed again so that no
	// later test inherits it.
	Wopenfile((d / "AFTER.TXT").c_str());
	EXPECT_NE(toolkit.fPr, nullptr);
	Fclosefile();
}

}  // namespace
