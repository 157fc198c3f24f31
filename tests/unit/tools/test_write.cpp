// test_write.cpp: writing, appending and testing files through the toolkit's current stream.
#include <gtest/gtest.h>

#include "scratch.h"
#include "tools/tools.h"

namespace {

TEST(Write, BytesOnDisk)
{
	scratch::Dir d;
	struct Case {
		const char *what;
		void (*open)(const char *);
		std::string before;
		void (*write)(const char *);
		const char *text;
		std::string after;
	} cases[] = {
		{"line end as CR LF", Wopenfile, "", Fwritelinec, "abc", "abc\r\n"},
		{"nothing added", Wopenfile, "", Fwriteline, "abc", "abc"},
		{"percent is a character", Wopenfile, "", Fwriteline, "50%s%d%%", "50%s%d%%"},
		{"inner line feeds too", Wopenfile, "", Fwritelinec, "a\nb", "a\r\nb\r\n"},
		{"write empties", Wopenfile, "old text\r\n", Fwriteline, "", ""},
		{"append keeps", Aopenfile, "old\r\n", Fwritelinec, "new", "old\r\nnew\r\n"},
		{"append after a Ctrl-Z", Aopenfile, "old\x1A", Fwriteline, "x", "old\x1Ax"},
	};
	for (const Case &k : cases) {
		std::string p = d.put("LOG.TXT", k.before);
		k.open(p.c_str());
		k.write(k.text);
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
	} cases[] = {{Wopenfile, "New.Txt"}, {Aopenfile, "Other.LOG"}};
	for (const Case &k : cases) {
		k.open((d / k.name).c_str());
		Fwritelinec("x");
		Fclosefile();
		EXPECT_EQ(scratch::slurp(d / k.name), "x\r\n") << k.name;
	}
}

TEST(Write, FailureMessagesAndExitCode)
{
	scratch::Dir d;
	std::string ro = d.put("RO.TXT", "keep");
	chmod(ro.c_str(), 0444);
	d.mkdir("ADIR");
	struct Case {
		void (*open)(const char *);
		std::string name, words;
	} cases[] = {
		{Wopenfile, d / "NODIR/X.TXT", " file is cannot be written!"},
		{Wopenfile, ro, " file is cannot be written!"},
		{Wopenfile, d / "ADIR", " file is cannot be written!"},
		{Aopenfile, d / "NODIR/X.TXT", " file cannot be opened!"},
		{Aopenfile, ro, " file cannot be opened!"},
		{Aopenfile, "Q:\\UNMAPPED.TXT", " file cannot be opened!"},
	};
	scratch::Env q("DOS_DRIVE_Q", nullptr);
	for (const Case &k : cases) {
		scratch::Child c = scratch::run_child([&] { k.open(k.name.c_str()); });
		EXPECT_EQ(c.status, 1) << k.name;
		EXPECT_EQ(c.out, "\a\n\n" + k.name + k.words + "\n\n") << k.name;
	}
	EXPECT_EQ(scratch::slurp(ro), "keep");
}

TEST(Write, FexistOpensForReadingAndLeavesNoStream)
{
	scratch::Dir d;
	d.put("THERE.TXT", "x");
	d.mkdir("ADIR");
	struct Case {
		std::string name;
		int16_t want;
	} cases[] = {
		{d / "THERE.TXT", 1},
		{d / "there.txt", 1},
		{d / "MISSING.TXT", 0},
		{d / "ADIR", 0},
		{d / "NODIR/THERE.TXT", 0},
	};
	for (const Case &k : cases) {
		EXPECT_EQ(Fexist(k.name.c_str()), k.want) << k.name;
		EXPECT_EQ(toolkit.fPr, nullptr) << k.name;
	}
	// A FIFO nobody writes is no file to read, and asking does not wait for a writer.
	std::string fifo = d / "PIPE";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	scratch::Child c = scratch::run_child([&] {
		alarm(5);
		_exit(Fexist(fifo.c_str()) == 0 && toolkit.fPr == nullptr ? 0 : 1);
	});
	EXPECT_EQ(c.status, 0);
	// Far more calls than there are streams: each one gives its handle back.
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(Fexist((d / "THERE.TXT").c_str()), 1) << i;
	Wopenfile((d / "AFTER.TXT").c_str());
	EXPECT_NE(toolkit.fPr, nullptr);
	Fclosefile();
}

}  // namespace
