// test_where.cpp: the visible form of a text for a message or a log line: one escape for every byte that could forge a line or is no text.
#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

TEST(Visible, EscapesEveryByteThatIsNoPrintableCharacter)
{
	struct Case {
		const char *name, *text, *shown;
	} cases[] = {
	    {"plain ASCII and a DOS path", "C:\\BBS\\DOOR.PW 100%", "C:\\BBS\\DOOR.PW 100%"},
	    {"line ends and a tab", "5\nguardix: x\r\t", "5\\x0aguardix: x\\x0d\\x09"},
	    {"escape and delete", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
	    {"UTF-8 letters stay", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
	     "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
	    {"C1 control (NEL)",
	     "a\xc2\x85"
	     "b",
	     "a\\xc2\\x85b"},
	    {"line and paragraph separators",
	     "a\xe2\x80\xa8"
	     "b\xe2\x80\xa9",
	     "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9"},
	    {"stray continuation and lone lead", "\x80x\xc3", "\\x80x\\xc3"},
	    {"overlong slash and NUL", "\xc0\xaf\xe0\x80\xaf", "\\xc0\\xaf\\xe0\\x80\\xaf"},
	    {"surrogate and past U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80",
	     "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
	    {"cut sequence before ASCII", "\xe2\x82z", "\\xe2\\x82z"},
	};
	for (const Case &k : cases) {
		char buf[128];
		EXPECT_STREQ(dos::visible(k.text, buf, sizeof buf), k.shown) << k.name;
	}
}

TEST(Visible, CutsBeforeWhatWouldNotFitWhole)
{
	char buf[6];
	EXPECT_STREQ(dos::visible("ab\ncd", buf, sizeof buf), "ab");          // "\x0a" needs 4
	EXPECT_STREQ(dos::visible("abcd\xc3\xbc", buf, sizeof buf), "abcd");  // no half character
	EXPECT_STREQ(dos::visible(nullptr, buf, sizeof buf), "");
}

}  // namespace
