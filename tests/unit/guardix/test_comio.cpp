// test_comio.cpp: the door's INT 14h requests on a pseudo-terminal port: what reaches the caller and the screen, the caller's 7 bits, the port status report.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "guardix/guardix.h"
#include "scratch.h"

namespace {

// A pseudo-terminal for COM1: the caller holds the master, the door opens
// the slave by its path; both raw, so the bytes pass as they are.
struct Port {
	int caller = -1, slave = -1;
	std::string path;
	Port()
	{
		caller = posix_openpt(O_RDWR | O_NOCTTY);
		if (caller < 0 || grantpt(caller) != 0 || unlockpt(caller) != 0)
			return;
		path = ptsname(caller);
		slave = open(path.c_str(), O_RDWR | O_NOCTTY);  // held, so the caller never sees a hang-up
		struct termios t;
		tcgetattr(slave, &t);
		cfmakeraw(&t);
		tcsetattr(slave, TCSANOW, &t);
	}
	~Port()
	{
		close(caller);
		close(slave);
	}
	// Runs fn in a child with COM1 on the slave and the modes given; its
	// standard error joins its standard output.
	scratch::Child run(int16_t local, int16_t debug, const std::function<void()> &fn, int16_t port = 0)
	{
		return scratch::run_child([&] {
			setsid();  // the slave never becomes the child's terminal
			int null = open("/dev/null", O_RDONLY);
			dup2(null, STDIN_FILENO);
			dup2(STDOUT_FILENO, STDERR_FILENO);
			setenv("DOS_COM1", path.c_str(), 1);
			door.com_port = port;
			door.local_mode = local;
			door.debug_mode = debug;
			fn();
		});
	}
	// Everything the door sent the caller: a mark sent after the door is
	// done arrives behind its bytes, however late the terminal passes them
	// on, so it is read up to the mark.
	std::string received() const
	{
		static const std::string MARK = "<end of the door's bytes>";
		if (write(slave, MARK.data(), MARK.size()) != ssize_t(MARK.size()))
			return "(no mark)";
		std::string got;
		char buf[256];
		size_t at;
		while ((at = got.find(MARK)) == std::string::npos) {
			struct pollfd in = {caller, POLLIN, 0};
			ssize_t n = poll(&in, 1, 10000) == 1 ? read(caller, buf, sizeof buf) : -1;
			if (n <= 0)
				return got + "(no mark)";
			got.append(buf, size_t(n));
		}
		return got.substr(0, at);
	}
	// Waits until the bytes the caller typed can be read on the door's side.
	bool typed(const std::string &bytes) const
	{
		if (write(caller, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
			return false;
		struct pollfd in = {slave, POLLIN, 0};
		return poll(&in, 1, 10000) == 1;
	}
};

// Online, the caller gets every byte (the low 8 bits of a character) and
// the screen its copy; LF CR to the caller for a line end. In local mode,
// and in the mode that only reads the port, nothing goes to the caller.
TEST(Comio, WhatTheCallerAndTheScreenGet)
{
	struct Case {
		const char *name;
		int16_t local = 0;
		std::function<void()> door;
		std::string caller = "", screen = "";
	} cases[] = {
		{.name = "say online", .door = [] { say("Hello"); }, .caller = "Hello", .screen = "Hello"},
		{.name = "say in local mode", .local = 1, .door = [] { say("Hello"); }, .screen = "Hello"},
		{.name = "say reading the port only", .local = 2, .door = [] { say("Hello"); }, .screen = "Hello"},
		{.name = "line ends online", .door = [] { new_lines(2); }, .caller = "\n\r\n\r", .screen = "\n\n"},
		{.name = "line ends in local mode", .local = 1, .door = [] { new_lines(1); }, .screen = "\n"},
		{.name = "no line ends", .door = [] { new_lines(0); }},
		{.name = "8-bit bytes as they are",
	     .door = [] { com_puts("\xff\x80\x1b"); },
	     .caller = "\xff\x80\x1b"},
		{.name = "the low 8 bits of a character",
	     .door =
	         [] {
				 com_putc(0x141);
				 com_putc(-1);
			 },
	     .caller = "A\xff"},
	};
	for (const Case &k : cases) {
		Port p;
		ASSERT_FALSE(p.path.empty());
		scratch::Child ch = p.run(k.local, 0, k.door);
		EXPECT_EQ(ch.status, 0) << k.name;
		EXPECT_EQ(ch.out, k.screen) << k.name;
		EXPECT_EQ(p.received(), k.caller) << k.name;
	}
}

// The caller's bytes come in 7 bits (0xC1 reads as 'A'); a waiting byte
// makes the port ready, and local mode never looks.
TEST(Comio, TheCallersBytesInSevenBits)
{
	struct Case {
		const char *name;
		std::string typed;
		int16_t local = 0;
		std::string got;  // the ready flag, then each character com_getc gives
	} cases[] = {
		{.name = "ASCII", .typed = "Ab\r", .got = "ready A b \\x0d"},
		{.name = "the top bit dropped", .typed = "\xc1\xe2\x8d", .got = "ready A b \\x0d"},
		{.name = "a byte that is the top bit alone",
	     .typed = "\x80\xff\x01",
	     .got = "ready \\x00 \\x7f \\x01"},
		{.name = "local mode reads no status", .typed = "x", .local = 1, .got = "not ready"},
	};
	for (const Case &k : cases) {
		Port p;
		ASSERT_FALSE(p.path.empty());
		ASSERT_TRUE(p.typed(k.typed)) << k.name;
		scratch::Child ch = p.run(k.local, 0, [&] {
			std::string got = port_ready() ? "ready" : "not ready";
			if (k.local == 0)
				for (size_t i = 0; i < k.typed.size(); i++) {
					int16_t c = com_getc();
					char hex[8];
					snprintf(hex, sizeof hex, "\\x%02x", unsigned(c));
					got += " " + (c > 0x20 && c < 0x7f ? std::string(1, char(c)) : std::string(hex));
				}
			dos::printf("%s", got.c_str());
		});
		EXPECT_EQ(ch.out, k.got) << k.name;
	}
}

// One line for each bit of the status word, bit 0 first, then two line ends.
TEST(Comio, PortStatusWordBitByBit)
{
	struct Case {
		const char *name;
		uint16_t word;
		std::string shown;
	} cases[] = {
		{.name = "no bit", .word = 0x0000, .shown = "\n\n"},
		{.name = "bit 0", .word = 0x0001, .shown = "\nModem status - Change in Clear to send\n\n"},
		{.name = "carrier and data ready, in bit order",
	     .word = 0x0180,
	     .shown = "\nModem status - Receive line signal detected\n Port status - Data ready\n\n"},
		{.name = "bit 15", .word = 0x8000, .shown = "\n Port Status - Timeout\n\n"},
		{.name = "the transmitter empty",
	     .word = 0x6000,
	     .shown = "\n Port Status - Transmit holding register (THR) empty\n Port Status - Transmit shift "
	              "register (TSR) empty\n\n"},
	};
	for (const Case &k : cases) {
		scratch::Child ch = scratch::run_child([&] { show_port_status(k.word); });
		EXPECT_EQ(ch.out, k.shown) << k.name;
	}
	scratch::Child all = scratch::run_child([] { show_port_status(0xFFFF); });
	EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 16 + 2);
}

// In debug mode the first status read reports the port and ends the run
// with exit code 0; why a port could not be opened comes first.
TEST(Comio, DebugModeReportsThePortAndEnds)
{
	struct Case {
		const char *name;
		int16_t port;
		const char *com1 = nullptr;  // DOS_COM1; null: the pseudo-terminal
		std::string shown;
	} cases[] = {
		{.name = "an open port",
	     .port = 0,
	     .shown =
	         "Modem status: 0xb0      Port status: 0x60\n"
	         "\nModem status - Clear to Send\nModem status - Data Set Ready (DSR)\nModem status - Receive "
	         "line signal detected\n Port Status - Transmit holding register (THR) empty\n Port Status - "
	         "Transmit shift register (TSR) empty\n\n"},
		{.name = "a missing device",
	     .port = 0,
	     .com1 = "/nonexistent/tty",
	     .shown = "guardix: COM1 (DOS_COM1=/nonexistent/tty) could not be opened: No such file or directory\n"
	              "Modem status: 0x0      Port status: 0x80\n\n Port Status - Timeout\n\n"},
		{.name = "a port number out of range",
	     .port = 4,
	     .shown = "guardix: /C:5 names no port: no such port (COM1 to COM4 only)\n"
	              "Modem status: 0x0      Port status: 0x80\n\n Port Status - Timeout\n\n"},
	};
	for (const Case &k : cases) {
		Port p;
		ASSERT_FALSE(p.path.empty());
		scratch::Child ch = p.run(
			0, 1,
			[&] {
				if (k.com1)
					setenv("DOS_COM1", k.com1, 1);
				port_ready();
				dos::printf("not ended");
			},
			k.port);
		EXPECT_EQ(ch.status, 0) << k.name;
		EXPECT_EQ(ch.out, k.shown) << k.name;
	}
}

}  // namespace
