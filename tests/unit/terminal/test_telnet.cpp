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
#define B(s) bytes(s, sizeof s - 1)

TEST(Telnet, DecodesTheCallersDataWholeSplitAtEveryByteAndByteByByte)
{
	struct Case {
		const char *name;
		std::string in, out;
	} cases[] = {
		{"plain text", B("secret\r"), B("secret\r")},
		{"IAC IAC is one 0xFF", B("a\xff\xff" "b"), B("a\xff" "b")},
		{"WILL, WONT, DO, DONT and the option dropped",
		 B("\xff\xfb\x01s\xff\xfc\x03" "e\xff\xfd\x1f" "c\xff\xfe\x18"), B("sec")},
		{"the host's negotiation answered before a key",
		 B("\xff\xfb\x1f\xff\xfa\x1f\x00P\x00\x18\xff\xf0\xff\xfd\x01\xff\xfd\x03s"), B("s")},
		{"NAWS holding 0x0D, 0x08 and IAC IAC dropped whole",
		 B("se\xff\xfa\x1f\x00\x08\xff\xff\x00\x0d\xff\xf0" "cret\r"), B("secret\r")},
		{"NOP, GA, AYT and a lone SE dropped", B("a\xff\xf1" "b\xff\xf9" "c\xff\xf6" "d\xff\xf0" "e"), B("abcde")},
		{"CR NUL is a CR", B("a\r\0b"), B("a\rb")},
		{"CR LF is a CR", B("a\r\nb"), B("a\rb")},
		{"a lone NUL dropped", B("a\0b"), B("ab")},
		{"a LF of its own is data", B("a\nb"), B("a\nb")},
		{"CR CR LF: two CRs", B("\r\r\n"), B("\r\r")},
		{"CR NUL LF: the LF is data", B("\r\0\n"), B("\r\n")},
		{"a command between CR and LF parts no pair", B("\r\xff\xf1\n"), B("\r")},
		{"CR as an option byte is no CR", B("\xff\xfd\r\n"), B("\n")},
		{"IAC IAC right after a CR", B("\r\xff\xff\n"), B("\r\xff\n")},
		{"IAC IAC and SE inside a subnegotiation stay inside",
		 B("\xff\xfa\x18\xff\xff\xf0x\r\xff\xf0y"), B("y")},
		{"a subnegotiation broken off by a negotiation ends there",
		 B("\xff\xfa\x1f\x00\xff\xfb\x01" "ab"), B("ab")},
		{"a subnegotiation broken off by NOP", B("\xff\xfa\x1f\x00\xff\xf1" "ab"), B("ab")},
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
		{"one key, the rest stays", B("ab"), B("a"), B("b")},
		{"commands before a key are taken with it", B("\xff\xf1\xff\xfb\x01" "a\xff\xf1"), B("a"), B("\xff\xf1")},
		{"IAC IAC is one key", B("\xff\xff" "b"), B("\xff"), B("b")},
		{"an Enter is taken whole: CR NUL", B("\r\0MENU"), B("\r"), B("MENU")},
		{"an Enter is taken whole: CR LF", B("\r\nMENU"), B("\r"), B("MENU")},
		{"a CR then a key: the key stays", B("\rM"), B("\r"), B("M")},
		{"a CR then a command: the command stays", B("\r\xff\xf1"), B("\r"), B("\xff\xf1")},
		{"a Synch in line is a command", B("se\xff\xf2" "c"), B("sec"), B("")},
		{"a subnegotiation holding a CR", B("\xff\xfa\x1f\x00\x0d\xff\xf0x"), B("x"), B("")},
		{"commands alone: all taken, no key", B("\xff\xf1\xff\xfd"), B(""), B("")},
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
		{0xFF, B("\xff\xff")}, {'*', "*"}, {'\r', "\r"}, {'\n', "\n"}, {0x00, B("\0")}, {0xFE, B("\xfe")},
	};
	for (const Case &c : cases) {
		uint8_t out[2] = {0x55, 0x55};
		size_t n = dos::detail::telnet_encode(c.c, out);
		EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.out) << int(c.c);
	}
}

}  // namespace
