// test_format.cpp: the one formatter: where a text that does not fit is cut, the terminator it always ends in, and the whole text the output services write.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace {

TEST(Format, CutsAfterSizeLessOneBytesAndAlwaysTerminates)
{
	const std::string long_text(5000, 'x');
	struct Case {
		const char *name;
		size_t size;
		const char *fmt;
		const char *arg;
		std::string kept;
		int length;
	} cases[] = {
		{.name = "fits with a byte to spare",
	     .size = 8,
	     .fmt = "%s!",
	     .arg = "abcde",
	     .kept = "abcde!",
	     .length = 6},
		{.name = "fits exactly", .size = 8, .fmt = "%s!", .arg = "abcdef", .kept = "abcdef!", .length = 7},
		{.name = "one byte too long",
	     .size = 8,
	     .fmt = "%s!",
	     .arg = "abcdefg",
	     .kept = "abcdefg",
	     .length = 8},
		{.name = "room for the terminator only",
	     .size = 1,
	     .fmt = "%s",
	     .arg = "abc",
	     .kept = "",
	     .length = 3},
		{.name = "a cut splits a UTF-8 character",
	     .size = 3,
	     .fmt = "a%s",
	     .arg = "\xc3\xbc",
	     .kept = "a\xc3",
	     .length = 3},
		{.name = "a message longer than any buffer",
	     .size = 1024,
	     .fmt = "guardix: %s",
	     .arg = long_text.c_str(),
	     .kept = "guardix: " + long_text.substr(0, 1014),
	     .length = 5009},
	};
	for (const Case &k : cases) {
		std::string buf(k.size + 16, '#');
		EXPECT_EQ(dos::format(buf.data(), k.size, k.fmt, k.arg), k.length) << k.name;
		EXPECT_EQ(buf.c_str(), k.kept) << k.name;  // the terminator at size - 1 at the latest
		EXPECT_EQ(buf.substr(k.size), std::string(16, '#')) << k.name << ": wrote past its room";
	}
}

TEST(Format, SizeZeroWritesNothing)
{
	char buf[4] = "abc";
	EXPECT_EQ(dos::format(buf, 0, "%d", 12345), 5);
	EXPECT_STREQ(buf, "abc");
}

// The output services write a text whole, however long: the formatter
// gives its length, and the text is formatted again into room of that size.
static char *whole(char *local, size_t size, size_t *len, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *text = dos::detail::format_whole(local, size, len, fmt, ap);
	va_end(ap);
	return text;
}

TEST(Format, TheWholeTextWhenLongerThanTheLocalPiece)
{
	const std::string long_text(5000, 'y');
	for (const std::string &arg : {std::string("short"), long_text}) {
		char local[256];
		size_t len = 0;
		char *text = whole(local, sizeof local, &len, "<%s>", arg.c_str());
		ASSERT_NE(text, nullptr);
		EXPECT_EQ(std::string(text, len), "<" + arg + ">");
		EXPECT_EQ(text[len], '\0');
		EXPECT_EQ(text == local, arg.size() + 2 < sizeof local);
		dos::detail::free_whole(text, local);
	}
}

}  // namespace
