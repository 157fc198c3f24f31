// test_telnet.cpp: the telnet stream decoded for the door, in one read or cut anywhere; 0xFF doubled.
#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/codes.h"

namespace {

using dos::detail::Telnet;

// Decodes the reads one after the other, the state kept between them.
std::string decode(const std::string *reads, size_t count)
{
	Telnet t = {};
	std::string got;
	for (size_t i = 0; i < count; i++) {
		std::string out(reads[i].size(), '?');
		size_t n = dos::detail::telnet_decode(t, reinterpret_cast<const uint8_t *>(reads[i].data()),
		                                      reads[i].size(), reinterpret_cast<uint8_t *>(out.data()));
		EXPECT_LE(n, reads[i].size());
		got += out.substr(0, n);
	}
	return got;
}

std::string bytes(const char *s, size_t n)
{
	return std::string(s, n);
}
// A byte before a hex digit is written in octal (\377 is IAC, 0xFF), since a
// hex escape would take the digit in.
#define B(s) bytes(s, sizeof s - 1)

TEST(Telnet, DecodesTheCallersDataWholeSplitAtEveryByteAndByteByByte)
{
	struct Case {
		const char *name;
		std::string in, out;
	} cases[] = {
		{.name = "plain text", .in = B("secret\r"), .out = B("secret\r")},
		{.name = "IAC IAC is one 0xFF", .in = B("a\xff\377b"), .out = B("a\377b")},
		{.name = "WILL, WONT, DO, DONT and the option dropped",
	     .in = B("\xff\xfb\x01s\xff\xfc\003e\xff\xfd\037c\xff\xfe\x18"),
	     .out = B("sec")},
		{.name = "the host's negotiation answered before a key",
	     .in = B("\xff\xfb\x1f\xff\xfa\x1f\x00P\x00\x18\xff\xf0\xff\xfd\x01\xff\xfd\x03s"),
	     .out = B("s")},
		{.name = "NAWS holding 0x0D, 0x08 and IAC IAC dropped whole",
	     .in = B("se\xff\xfa\x1f\x00\x08\xff\xff\x00\x0d\xff\360cret\r"),
	     .out = B("secret\r")},
		{.name = "NOP, GA, AYT and a lone SE dropped",
	     .in = B("a\xff\361b\xff\371c\xff\366d\xff\360e"),
	     .out = B("abcde")},
		{.name = "CR NUL is a CR", .in = B("a\r\0b"), .out = B("a\rb")},
		{.name = "CR LF is a CR", .in = B("a\r\nb"), .out = B("a\rb")},
		{.name = "a lone NUL dropped", .in = B("a\0b"), .out = B("ab")},
		{.name = "a LF of its own is data", .in = B("a\nb"), .out = B("a\nb")},
		{.name = "CR CR LF: two CRs", .in = B("\r\r\n"), .out = B("\r\r")},
		{.name = "CR NUL LF: the LF is data", .in = B("\r\0\n"), .out = B("\r\n")},
		{.name = "a command between CR and LF parts no pair", .in = B("\r\xff\xf1\n"), .out = B("\r")},
		{.name = "CR as an option byte is no CR", .in = B("\xff\xfd\r\n"), .out = B("\n")},
		{.name = "IAC IAC right after a CR", .in = B("\r\xff\xff\n"), .out = B("\r\xff\n")},
		{.name = "IAC IAC and SE inside a subnegotiation stay inside",
	     .in = B("\xff\xfa\x18\xff\xff\xf0x\r\xff\xf0y"),
	     .out = B("y")},
		{.name = "a subnegotiation broken off by a negotiation ends there",
	     .in = B("\xff\xfa\x1f\x00\xff\xfb\001ab"),
	     .out = B("ab")},
		{.name = "a subnegotiation broken off by NOP", .in = B("\xff\xfa\x1f\x00\xff\361ab"), .out = B("ab")},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(decode(&c.in, 1), c.out);
		// Cut anywhere: a CR at the end of one read, an IAC or a command's
		// option byte in the next, the middle of a subnegotiation.
		for (size_t cut = 0; cut <= c.in.size(); cut++) {
			std::string two[2] = {c.in.substr(0, cut), c.in.substr(cut)};
			EXPECT_EQ(decode(two, 2), c.out) << "cut at byte " << cut;
		}
		std::string one[64];
		ASSERT_LE(c.in.size(), sizeof one / sizeof one[0]);
		for (size_t i = 0; i < c.in.size(); i++)
			one[i] = c.in.substr(i, 1);
		EXPECT_EQ(decode(one, c.in.size()), c.out) << "byte by byte";
	}
}

// The reads the door makes, one data byte each: what each takes off the
// line, and what stays there for the next program.
TEST(Telnet, TakesOnlyAsFarAsTheNextDataByte)
{
	struct Case {
		const char *name;
		std::string in;
		std::string bytes;  // the data bytes, one per call
		std::string left;   // what the last call left on the line
	} cases[] = {
		{.name = "one key, the rest stays", .in = B("ab"), .bytes = B("a"), .left = B("b")},
		{.name = "commands before a key are taken with it",
	     .in = B("\xff\xf1\xff\xfb\001a\xff\xf1"),
	     .bytes = B("a"),
	     .left = B("\xff\xf1")},
		{.name = "IAC IAC is one key", .in = B("\xff\377b"), .bytes = B("\xff"), .left = B("b")},
		{.name = "an Enter is taken whole: CR NUL", .in = B("\r\0MENU"), .bytes = B("\r"), .left = B("MENU")},
		{.name = "an Enter is taken whole: CR LF", .in = B("\r\nMENU"), .bytes = B("\r"), .left = B("MENU")},
		{.name = "a CR then a key: the key stays", .in = B("\rM"), .bytes = B("\r"), .left = B("M")},
		{.name = "a CR then a command: the command stays",
	     .in = B("\r\xff\xf1"),
	     .bytes = B("\r"),
	     .left = B("\xff\xf1")},
		{.name = "a Synch in line is a command", .in = B("se\xff\362c"), .bytes = B("sec"), .left = B("")},
		{.name = "a subnegotiation holding a CR",
	     .in = B("\xff\xfa\x1f\x00\x0d\xff\xf0x"),
	     .bytes = B("x"),
	     .left = B("")},
		{.name = "commands alone: all taken, no key",
	     .in = B("\xff\xf1\xff\xfd"),
	     .bytes = B(""),
	     .left = B("")},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Telnet t = {};
		const uint8_t *in = reinterpret_cast<const uint8_t *>(c.in.data());
		size_t at = 0;
		std::string got;
		for (size_t k = 0; k < c.bytes.size() || (c.bytes.empty() && k == 0); k++) {
			uint8_t b = 0;
			bool data = false;
			at += dos::detail::telnet_next(t, in + at, c.in.size() - at, &b, &data);
			if (data)
				got += char(b);
		}
		EXPECT_EQ(got, c.bytes);
		EXPECT_EQ(c.in.substr(at), c.left);
	}
}

TEST(Telnet, Sends0xFFAsIacIacAndEveryOtherByteAsItIs)
{
	struct Case {
		uint8_t c;
		std::string out;
	} cases[] = {
		{.c = 0xFF, .out = B("\xff\xff")}, {.c = '*', .out = "*"},      {.c = '\r', .out = "\r"},
		{.c = '\n', .out = "\n"},          {.c = 0x00, .out = B("\0")}, {.c = 0xFE, .out = B("\xfe")},
	};
	for (const Case &c : cases) {
		uint8_t out[2] = {0x55, 0x55};
		size_t n = dos::detail::telnet_encode(c.c, out);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.out) << int(c.c);
	}
}

}  // namespace
