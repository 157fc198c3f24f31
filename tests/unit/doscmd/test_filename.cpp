// test_filename.cpp: the names '>' and '>>' give new files: the 8.3 cut DOS makes, none where no DOS name can be.
#include <gtest/gtest.h>

#include <string>

#include "doscmd/run.h"
#include "scratch.h"

namespace {

using doscmd_run::expect_file;

// '>' and '>>' create only names a DOS program could: cut to 8.3 as DOS cuts
// them, and none at all for a name no DOS name can be. A file that the DOS
// lookup finds (exact, case aside, or by its 8.3 cut) is the one written.
TEST(Filename, NewFilesTakeDosNames)
{
	scratch::Dir d;
	const std::string REFUSED = "File creation error\n";
	struct Case {
		const char *what, *text;
		std::string err = "";
		int status = 0;
		std::set<std::string> made = {};         // new entries afterwards
		std::string file = "", file_bytes = "";  // one file's bytes afterwards
	} cases[] = {
		{.what = "cut to 8.3",
	     .text = "echo x > VERYLONGNAME.TEXT",
	     .made = {"VERYLONG.TEX"},
	     .file = "VERYLONG.TEX",
	     .file_bytes = "x \r\n"},
		{.what = "cut, appending, in its own case",
	     .text = "echo x >>verylongname.text",
	     .made = {"verylong.tex"}},
		{.what = "a long name without extension",
	     .text = "echo x>ABCDEFGHIJ",
	     .made = {"ABCDEFGH"},
	     .file = "ABCDEFGH",
	     .file_bytes = "x\r\n"},
		{.what = "a trailing dot", .text = "echo x>ABC.", .made = {"ABC"}},
		{.what = "in a directory", .text = "echo x>sub\\LONGERNAME.TXT", .made = {"sub/LONGERNA.TXT"}},
		{.what = "a star", .text = "echo x > a*b.txt", .err = REFUSED, .status = 1},
		{.what = "a question mark", .text = "echo x > a?b", .err = REFUSED, .status = 1},
		{.what = "a star the cut would drop", .text = "echo x > LONGERNAM*.TXT", .err = REFUSED, .status = 1},
		{.what = "wildcards, appending", .text = "echo x >> *.TXT", .err = REFUSED, .status = 1},
		{.what = "quotes", .text = "echo x > \"q\".txt", .err = REFUSED, .status = 1},
		{.what = "a second dot", .text = "echo x > A.B.C", .err = REFUSED, .status = 1},
		{.what = "a leading dot", .text = "echo x > .new", .err = REFUSED, .status = 1},
		{.what = "a character DOS refuses", .text = "echo x > a+b.txt", .err = REFUSED, .status = 1},
		{.what = "in a missing directory",
	     .text = "echo x > nodir\\LONGERNAME.TXT",
	     .err = REFUSED,
	     .status = 1},
		{.what = "a long Linux name is found whole",
	     .text = "echo x > LONGFILENAME.TEXT",
	     .file = "longfilename.text",
	     .file_bytes = "x \r\n"},
		{.what = "and by its 8.3 cut",
	     .text = "echo x >> caller1000",
	     .file = "CALLER10",
	     .file_bytes = "old\r\nx \r\n"},
		// the cut falls before a UTF-8 character it would split
		{.what = "two-byte characters",
	     .text = "echo x > a\u00c4\u00c4\u00c4\u00c4\u00c4.TXT",
	     .made = {"a\u00c4\u00c4\u00c4.TXT"}},
		{.what = "three-byte ones", .text = "echo x > abc\u20ac\u20ac\u20ac", .made = {"abc\u20ac"}},
		{.what = "four-byte ones", .text = "echo x > abcde\U0001F600\U0001F600", .made = {"abcde"}},
		{.what = "a character that ends at the cut stays",
	     .text = "echo x > ab\u20ac\u20ac\u20ac.TXT",
	     .made = {"ab\u20ac\u20ac.TXT"}},
		{.what = "in the extension", .text = "echo x > NOTE.\u00c4\u00c4", .made = {"NOTE.\u00c4"}},
		{.what = "code page bytes are cut as DOS cuts them",
	     .text = "echo x > VERYLONG\x90NAME",
	     .made = {"VERYLONG"}},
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

// A long UTF-8 name made by '>' is the file that '>>' finds again by the
// lookup's own cut.
TEST(Filename, AUtf8NameCutIsFoundAgain)
{
	scratch::Dir d;
	const std::string name = "\u00c4rgerlicheNachricht.\u00dc\u00dcb";
	EXPECT_EQ(doscmd_run::run(d.path(), "echo x > " + name).status, 0);
	EXPECT_EQ(doscmd_run::run(d.path(), "echo y >> " + name).status, 0);
	EXPECT_EQ(scratch::slurp(d / "\u00c4rgerli.\u00dc"), "x \r\ny \r\n");
}

}  // namespace
