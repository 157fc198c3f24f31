// test_where.cpp: the visible form of a text for a message or a log line: one escape for every byte that could forge a line or is no text.
#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

TEST(Where, VisibleEscapesEveryByteThatIsNoPrintableCharacter)
{
	struct Case {
		const char *name, *text, *shown;
	} cases[] = {
		{.name = "plain ASCII and a DOS path",
	     .text = "C:\\BBS\\DOOR.PW 100%",
	     .shown = "C:\\BBS\\DOOR.PW 100%"},
		{.name = "line ends and a tab", .text = "5\nguardix: x\r\t", .shown = "5\\x0aguardix: x\\x0d\\x09"},
		{.name = "escape and delete", .text = "\x1b[2J\x7f", .shown = "\\x1b[2J\\x7f"},
		{.name = "UTF-8 letters stay",
	     .text = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
	     .shown = "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
		{.name = "C1 control (NEL)", .text = "a\xc2\205b", .shown = "a\\xc2\\x85b"},
		{.name = "line and paragraph separators",
	     .text = "a\xe2\x80\250b\xe2\x80\xa9",
	     .shown = "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9"},
		{.name = "stray continuation and lone lead", .text = "\x80x\xc3", .shown = "\\x80x\\xc3"},
		{.name = "overlong slash and NUL",
	     .text = "\xc0\xaf\xe0\x80\xaf",
	     .shown = "\\xc0\\xaf\\xe0\\x80\\xaf"},
		{.name = "surrogate and past U+10FFFF",
	     .text = "\xed\xa0\x80\xf4\x90\x80\x80",
	     .shown = "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
		{.name = "cut sequence before ASCII", .text = "\xe2\x82z", .shown = "\\xe2\\x82z"},
	};
	for (const Case &k : cases) {
		char buf[128];
		EXPECT_STREQ(dos::visible(k.text, buf, sizeof buf), k.shown) << k.name;
	}
}

TEST(Where, VisibleCutsBeforeWhatWouldNotFitWhole)
{
	char buf[6];
	EXPECT_STREQ(dos::visible("ab\ncd", buf, sizeof buf), "ab");          // "\x0a" needs 4
	EXPECT_STREQ(dos::visible("abcd\xc3\xbc", buf, sizeof buf), "abcd");  // no half character
	EXPECT_STREQ(dos::visible(nullptr, buf, sizeof buf), "");
}

}  // namespace
