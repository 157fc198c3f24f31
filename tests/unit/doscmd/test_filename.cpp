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
TEST(Names, NewFilesTakeDosNames)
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
		{"a long Linux name is found whole", "echo x > LONGFILENAME.TEXT", "", 0, {}, "longfilename.text", "x \r\n"},
		{"and by its 8.3 cut", "echo x >> caller1000", "", 0, {}, "CALLER10", "old\r\nx \r\n"},
		// the cut falls before a UTF-8 character it would split
		{"two-byte characters", "echo x > a\u00c4\u00c4\u00c4\u00c4\u00c4.TXT", "", 0, {"a\u00c4\u00c4\u00c4.TXT"}, "", ""},
		{"three-byte ones", "echo x > abc\u20ac\u20ac\u20ac", "", 0, {"abc\u20ac"}, "", ""},
		{"four-byte ones", "echo x > abcde\U0001F600\U0001F600", "", 0, {"abcde"}, "", ""},
		{"a character that ends at the cut stays", "echo x > ab\u20ac\u20ac\u20ac.TXT", "", 0,
		 {"ab\u20ac\u20ac.TXT"}, "", ""},
		{"in the extension", "echo x > NOTE.\u00c4\u00c4", "", 0, {"NOTE.\u00c4"}, "", ""},
		{"code page bytes are cut as DOS cuts them", "echo x > VERYLONG\x90NAME", "", 0, {"VERYLONG"}, "", ""},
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
TEST(Names, AUtf8NameCutIsFoundAgain)
{
	scratch::Dir d;
	const std::string name = "\u00c4rgerlicheNachricht.\u00dc\u00dcb";
	EXPECT_EQ(doscmd_run::run(d.path(), "echo x > " + name).status, 0);
	EXPECT_EQ(doscmd_run::run(d.path(), "echo y >> " + name).status, 0);
	EXPECT_EQ(scratch::slurp(d / "\u00c4rgerli.\u00dc"), "x \r\ny \r\n");
}

}  // namespace
