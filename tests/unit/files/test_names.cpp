// test_names.cpp: DOS file names: the 11-character fields, wildcard matching, the 8.3 cut and whole UTF-8 characters.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace {

// The fields as DOS 29h fills them: blank-padded, upper-cased, '*' as '?'
// to the end of its field, a pattern's overflow dropped; a real name's
// overflow is no 8.3 name.
TEST(Names, FieldsOfNamesAndPatterns)
{
	struct Case {
		const char *name;
		bool wildcards;
		const char *fields;  // null: refused
	} cases[] = {
		{.name = "notes.txt", .wildcards = false, .fields = "NOTES   TXT"},
		{.name = "CALLER1", .wildcards = false, .fields = "CALLER1    "},
		{.name = "A.B", .wildcards = false, .fields = "A       B  "},
		{.name = "NAME.", .wildcards = false, .fields = "NAME       "},
		{.name = "12345678.123", .wildcards = false, .fields = "12345678123"},
		// a code page byte kept as it is
		{.name = "s\xe9same", .wildcards = false, .fields = "S\xe9SAME     "},
		{.name = "*.*", .wildcards = true, .fields = "???????????"},
		{.name = "A*.T?", .wildcards = true, .fields = "A???????T? "},
		{.name = "A*B.*", .wildcards = true, .fields = "A??????????"},
		{.name = "LONGNAME1.TEXT", .wildcards = true, .fields = "LONGNAMETEX"},
		{.name = "LONGNAME1.TXT", .wildcards = false, .fields = nullptr},
		{.name = "NAME.TEXT", .wildcards = false, .fields = nullptr},
		{.name = "A?", .wildcards = false, .fields = nullptr},
		{.name = "A*", .wildcards = false, .fields = nullptr},
		{.name = "", .wildcards = true, .fields = nullptr},
		{.name = ".", .wildcards = true, .fields = nullptr},
		{.name = "..", .wildcards = true, .fields = nullptr},
		{.name = "A.B.C", .wildcards = true, .fields = nullptr},
		{.name = "A B", .wildcards = true, .fields = nullptr},
		{.name = "A+B", .wildcards = true, .fields = nullptr},
		{.name = "A[1]", .wildcards = true, .fields = nullptr},
		{.name = "A|B", .wildcards = true, .fields = nullptr},
		{.name = "TAB\tX", .wildcards = true, .fields = nullptr},
		{.name = "C:X", .wildcards = true, .fields = nullptr},
		{.name = "SUB\\X", .wildcards = true, .fields = nullptr},
	};
	for (const Case &k : cases) {
		char out[12] = "untouched!!";
		bool ok = dos::detail::fcb_name(k.name, out, k.wildcards);
		EXPECT_EQ(ok, k.fields != nullptr) << k.name;
		if (ok && k.fields) {
			EXPECT_EQ(std::string(out, 11), k.fields) << k.name;
		}
	}
}

TEST(Names, ElevenCharacterFieldsAndWildcards)
{
	struct Case {
		const char *pattern, *name;
		bool match;
	} cases[] = {
		{.pattern = "*.*", .name = "FOO.TXT", .match = true},
		{.pattern = "*.*", .name = "foo", .match = true},
		{.pattern = "*", .name = "FOO", .match = true},
		{.pattern = "*", .name = "FOO.TXT", .match = false},
		{.pattern = "AB?", .name = "AB", .match = true},
		{.pattern = "AB?", .name = "abc", .match = true},
		{.pattern = "AB?", .name = "ABCD", .match = false},
		{.pattern = "*.TXT", .name = "notes.txt", .match = true},
		{.pattern = "*.TXT", .name = "notes.tx", .match = false},
		{.pattern = "C*.?", .name = "CALLER1", .match = true},
		{.pattern = "C*.?", .name = "CALLER.1", .match = true},
		{.pattern = "C*.?", .name = "CALLER.12", .match = false},
		{.pattern = "?????????", .name = "ABCDEFGH", .match = true},
		// '*' swallows the rest of its field
		{.pattern = "A*B.*", .name = "AXXXB", .match = true},
	};
	for (const Case &k : cases) {
		char pat[11], name[11];
		ASSERT_TRUE(dos::detail::fcb_name(k.pattern, pat, true)) << k.pattern;
		ASSERT_TRUE(dos::detail::fcb_name(k.name, name, false)) << k.name;
		EXPECT_EQ(dos::detail::fcb_match(pat, name), k.match) << k.pattern << " " << k.name;
	}
	for (const char *bad : {"LONGNAME1.TXT", ".hidden", "A.B.C", "FOO.TEXT", "A B", "", "A*"}) {
		char out[11];
		EXPECT_FALSE(dos::detail::fcb_name(bad, out, false)) << bad;
	}
}

// The cut a DOS host makes of a long name, which a lookup tries: never
// inside a UTF-8 character, whose Linux name would be no UTF-8.
TEST(Names, CutTo83KeepsWholeCharacters)
{
	struct Case {
		const char *name, *cut;  // null: no cut
	} cases[] = {
		{.name = "CALLER1000", .cut = "CALLER10"},
		{.name = "NOTES.TEXT", .cut = "NOTES.TEX"},
		{.name = "A.B.C", .cut = "A.B"},
		{.name = "SHORT.TXT", .cut = nullptr},
		{.name = "..abc", .cut = nullptr},  // nothing before the dot
		{.name = "a\u00c4\u00c4\u00c4\u00c4\u00c4", .cut = "a\u00c4\u00c4\u00c4"},
		{.name = "abc\u20ac\u20ac\u20ac", .cut = "abc\u20ac"},
		{.name = "ab\u20ac\u20ac\u20ac", .cut = "ab\u20ac\u20ac"},
		{.name = "abcde\U0001F600\U0001F600", .cut = "abcde"},
		{.name = "NOTE.\u00c4\u00c4", .cut = "NOTE.\u00c4"},
		{.name = "VERYLONG\x90NAME", .cut = "VERYLONG"},  // code page bytes: cut as DOS cuts them
		{.name = "VERYLON\xc3(X", .cut = "VERYLON\xc3"},  // no UTF-8 either
	};
	for (const Case &k : cases) {
		char out[32];
		bool cut = dos::detail::cut_83(k.name, out, sizeof out);
		EXPECT_EQ(cut, k.cut != nullptr) << k.name;
		if (cut && k.cut) {
			EXPECT_STREQ(out, k.cut) << k.name;
		}
	}
}

TEST(Names, ParsedFieldsAsDos29hFillsThem)
{
	struct Parse {
		const char *name;
		int result;
		const char *fields;
	} names[] = {
		{.name = "notes.txt", .result = 0, .fields = "NOTES   TXT"},
		{.name = "*.*", .result = 1, .fields = "???????????"},
		{.name = "A?.LOG", .result = 1, .fields = "A?      LOG"},
		// cut to its fields, as 29h cuts it
		{.name = "longfilename.text", .result = 0, .fields = "LONGFILETEX"},
		{.name = "", .result = -1, .fields = ""},
		{.name = ".hid", .result = -1, .fields = ""},
		{.name = "a+b", .result = -1, .fields = ""},
	};
	for (const Parse &k : names) {
		char fields[11];
		EXPECT_EQ(dos::parse_name(k.name, fields), k.result) << k.name;
		if (k.result >= 0) {
			EXPECT_EQ(std::string(fields, 11), k.fields) << k.name;
		}
	}
}

// How many of a field's first n bytes a cut keeps: all of them, unless
// they end inside a UTF-8 character, which then goes whole.
TEST(Names, WholeCharactersOfAField)
{
	struct Case {
		const char *name;
		const char *field;
		size_t n, kept;
	} cases[] = {
		{.name = "ASCII", .field = "ABCDEFGHIJ", .n = 8, .kept = 8},
		{.name = "a two-byte character whole", .field = "abcdef\u00c4X", .n = 8, .kept = 8},
		{.name = "a two-byte character cut", .field = "abcdefg\u00c4", .n = 8, .kept = 7},
		{.name = "a three-byte character cut after 1", .field = "abcdefg\u20ac", .n = 8, .kept = 7},
		{.name = "a three-byte character cut after 2", .field = "abcdef\u20ac", .n = 8, .kept = 6},
		{.name = "a four-byte character cut after 3", .field = "abcde\U0001F600", .n = 8, .kept = 5},
		{.name = "a four-byte character whole", .field = "abcd\U0001F600", .n = 8, .kept = 8},
		{.name = "the extension's 3", .field = "\u00c4\u00c4", .n = 3, .kept = 2},
		{.name = "a code page byte", .field = "VERYLONG\x90NAME", .n = 8, .kept = 8},
		{.name = "a lead byte with no continuation", .field = "VERYLON\xc3(X", .n = 8, .kept = 8},
		{.name = "a lone continuation byte", .field = "VERYLON\x80X", .n = 8, .kept = 8},
		{.name = "an overlong lead (0xC0)", .field = "abcdefg\xc0\x80", .n = 8, .kept = 8},
		{.name = "nothing to keep of a character", .field = "\u20acx", .n = 2, .kept = 0},
	};
	for (const Case &k : cases)
		EXPECT_EQ(dos::whole_chars(k.field, k.n), k.kept) << k.name;
}

// A cut that does not fit its room is no cut, and leaves the room as it was.
TEST(Names, CutTo83NeedsRoomForTheWholeCut)
{
	struct Case {
		const char *name;
		size_t size;
		const char *cut;  // null: no cut
	} cases[] = {
		{.name = "NOTES.TEXT", .size = 10, .cut = "NOTES.TEX"},
		{.name = "NOTES.TEXT", .size = 9, .cut = nullptr},
		{.name = "CALLER1000", .size = 8, .cut = nullptr},
		{.name = ".profile.d", .size = 32, .cut = nullptr},  // nothing before the dot
		{.name = "LONGNAME.", .size = 32, .cut = nullptr},   // fits 8.3 as it is
	};
	for (const Case &k : cases) {
		char out[32] = "untouched";
		bool cut = dos::detail::cut_83(k.name, out, k.size);
		EXPECT_EQ(cut, k.cut != nullptr) << k.name << " in " << k.size;
		EXPECT_STREQ(out, k.cut ? k.cut : "untouched") << k.name << " in " << k.size;
	}
}

}  // namespace
