// test_serial.cpp: INT 14h on a socket the host hands over: the caller's bytes one at a time, the rest left on the line, hang-up, ports that cannot be opened.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

enum : uint16_t {
	DATA_READY = 0x0100,  // ah bit 0
	TIMED_OUT = 0x8000,   // ah bit 7
	CARRIER = 0x0080,     // al bit 7
};

uint16_t bios(uint8_t service, uint8_t al = 0, int port = 0)
{
	dos::REGS r = {};
	r.h.ah = service;
	r.h.al = al;
	r.x.dx = uint16_t(port);
	dos::int86(0x14, &r, &r);
	return r.x.ax;
}

// The caller's end and the door's end of a connected pair; the door's is
// named to the child as DOS_COM1.
struct Line {
	int caller = -1, door = -1;
	Line()
	{
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
			caller = sv[0];
			door = sv[1];
		}
	}
	~Line()
	{
		for (int fd : {caller, door})
			if (fd >= 0)
				close(fd);
	}
	// Runs fn with COM1 on the door's end, whose descriptor stays open in it.
	scratch::Child run(const char *prefix, const std::function<void()> &fn)
	{
		std::string value = std::string(prefix) + "fd:" + std::to_string(door);
		return scratch::run_child([&] {
			fcntl(door, F_SETFD, 0);
			setenv("DOS_COM1", value.c_str(), 1);
			fn();
		});
	}
	// What is waiting at the given end now, read without blocking.
	static std::string waiting(int fd)
	{
		std::string got;
		char buf[256];
		ssize_t n;
		while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
			got.append(buf, size_t(n));
		return got;
	}
};

// What the door asked for comes off the line, what it sent reaches the
// caller (0xFF doubled on a telnet: line), and the bytes it never asked for
// stay on the line for the next program the host runs.
TEST(Serial, TakesOnlyWhatIsAskedForAndSendsEveryByte)
{
	struct Case {
		const char *name, *prefix;
		std::string from_caller;
		int receives;
		std::string got, sent, left;
	} cases[] = {
		{.name = "plain",
	     .prefix = "",
	     .from_caller = "ab\377cd",
	     .receives = 2,
	     .got = "ab",
	     .sent = "Z\xff",
	     .left = "\377cd"},
		{.name = "telnet",
	     .prefix = "telnet:",
	     .from_caller = "\xff\xfb\x01x\xff\xffyz",
	     .receives = 2,
	     .got = "x\xff",
	     .sent = "Z\xff\xff",
	     .left = "yz"},
	};
	for (const Case &c : cases) {
		Line l;
		ASSERT_GE(l.door, 0);
		ASSERT_EQ(write(l.caller, c.from_caller.data(), c.from_caller.size()), ssize_t(c.from_caller.size()));
		scratch::Child ch = l.run(c.prefix, [&] {
			uint16_t st = bios(3);
			std::string got;
			for (int i = 0; i < c.receives; i++)
				got += char(bios(2) & 0xFF);
			bios(1, 'Z');
			bios(1, 0xFF);
			printf("%s%s%s", st & CARRIER ? "carrier " : "", st & DATA_READY ? "ready " : "", got.c_str());
		});
		EXPECT_EQ(ch.status, 0) << c.name;
		EXPECT_EQ(ch.out, "carrier ready " + c.got) << c.name;
		EXPECT_EQ(Line::waiting(l.caller), c.sent) << c.name;
		EXPECT_EQ(Line::waiting(l.door), c.left) << c.name;
	}
}

// A caller who hangs up: what they sent first is still delivered, in order;
// then carrier is gone, and receives and sends time out at once.
TEST(Serial, HangUpAfterTheCallersLastBytes)
{
	Line l;
	ASSERT_GE(l.door, 0);
	ASSERT_EQ(write(l.caller, "hi", 2), 2);
	close(l.caller);
	l.caller = -1;
	scratch::Child ch = l.run("", [] {
		std::string got;
		got += char(bios(2) & 0xFF);
		got += char(bios(2) & 0xFF);
		// At once: inside the one BIOS time-out (1 s) that a wait would take.
		auto start = std::chrono::steady_clock::now();
		uint16_t r = bios(2), st = bios(3), s = bios(1, 'x');
		printf("%s %s %s %s %s", got.c_str(), r & TIMED_OUT ? "receive-timed-out" : "received",
		       st & CARRIER ? "carrier" : "no-carrier", s & TIMED_OUT ? "send-timed-out" : "sent",
		       std::chrono::steady_clock::now() - start < std::chrono::seconds(1) ? "at-once" : "slowly");
	});
	EXPECT_EQ(ch.out, "hi receive-timed-out no-carrier send-timed-out at-once");
}

// A receive waits up to the BIOS time-out for the caller's byte, a send for
// room on the line: what comes in that time is taken or sent; with nothing,
// both time out (never before the second is up).
TEST(Serial, ReceiveAndSendWaitForTheLine)
{
	Line l;
	ASSERT_GE(l.door, 0);
	int note[2];
	ASSERT_EQ(pipe(note), 0);
	// The caller's side: a byte once the door is about to receive; then,
	// once the door has filled the line, every byte read until its 'Z'.
	std::string drained;
	std::thread caller([&] {
		char c;
		if (read(note[0], &c, 1) == 1)
			(void)!write(l.caller, "q", 1);
		if (read(note[0], &c, 1) == 1)
			for (char buf[4096]; drained.find('Z') == std::string::npos;) {
				ssize_t n = read(l.caller, buf, sizeof buf);
				if (n <= 0)
					break;
				drained.append(buf, size_t(n));
			}
	});
	scratch::Child ch = l.run("", [&] {
		auto full = [&] {
			char block[4096] = {};
			while (send(l.door, block, sizeof block, MSG_DONTWAIT) > 0)
				;
		};
		(void)!write(note[1], "r", 1);
		uint16_t got = bios(2);
		full();
		(void)!write(note[1], "s", 1);
		uint16_t sent = bios(1, 'Z');
		full();
		auto start = std::chrono::steady_clock::now();
		uint16_t none = bios(2), stuck = bios(1, 'Y');
		bool waited = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(1900);
		printf("%c %s %s %s %s", char(got & 0xFF), got & TIMED_OUT ? "timed-out" : "received",
		       sent & TIMED_OUT ? "timed-out" : "sent", none & stuck & TIMED_OUT ? "both-timed-out" : "not",
		       waited ? "waited" : "at-once");
	});
	close(note[1]);
	shutdown(l.door, SHUT_WR);  // the caller's reads end, whatever the door did
	caller.join();
	close(note[0]);
	EXPECT_EQ(ch.out, "q received sent both-timed-out waited");
	EXPECT_NE(drained.find('Z'), std::string::npos);
}

// What cannot be a port is none: no carrier, sends and receives time out at
// once, the reason told, and a file named as one never written.
TEST(Serial, WhatIsNoLineIsAPortThatCannotBeOpened)
{
	scratch::Dir dir;
	std::string file = dir.put("caller.log", "kept");
	struct Case {
		std::string value, failure;
	} cases[] = {
		{.value = file, .failure = "a file is no line"},
		{.value = dir.path(), .failure = "a directory is no line"},
		{.value = "fd:97", .failure = "descriptor 97 is not open"},
		{.value = "fd:x", .failure = "x is no descriptor number"},
		{.value = dir / "ttyS9", .failure = "No such file or directory"},
	};
	for (const Case &c : cases) {
		scratch::Child ch = scratch::run_child([&] {
			setenv("DOS_COM2", c.value.c_str(), 1);
			uint16_t st = bios(3, 0, 1), r = bios(2, 0, 1), s = bios(1, 'x', 1);
			printf("%04x %04x %04x %s", st, r & 0xFF80, s & 0xFF80, dos::com_failure(1));
		});
		EXPECT_EQ(ch.out, "8000 8000 8000 " + c.failure) << c.value;
	}
	EXPECT_EQ(scratch::slurp(file), "kept");
	EXPECT_STREQ(dos::com_failure(4), "no such port (COM1 to COM4 only)");
}

// On socat's socketpair, which has no address, the caller is what socat
// names: a numeric address only, an IPv4 caller on its IPv6 listener as
// IPv4, nothing from a value that is no address.
TEST(Serial, PeerOfAnUnnamedSocketIsWhatSocatNames)
{
	struct Case {
		const char *addr, *port, *peer;
	} cases[] = {
		{.addr = "192.0.2.7", .port = "51234", .peer = "192.0.2.7 port 51234"},
		{.addr = "[0000:0000:0000:0000:0000:ffff:7f00:0001]", .port = "4000", .peer = "127.0.0.1 port 4000"},
		{.addr = "[2001:0db8:0000:0000:0000:0000:0000:0001]", .port = "23", .peer = "2001:db8::1 port 23"},
		{.addr = "::ffff:192.0.2.1", .port = "1", .peer = "192.0.2.1 port 1"},
		{.addr = "bbs.example.org", .port = "23", .peer = "-1"},
		{.addr = "192.0.2.7\nrefused on COM1", .port = "23", .peer = "-1"},
		{.addr = "192.0.2.7", .port = "80x", .peer = "-1"},
		{.addr = "192.0.2.7", .port = "70000", .peer = "-1"},
		{.addr = nullptr, .port = nullptr, .peer = "-1"},
	};
	for (const Case &c : cases) {
		Line line;
		scratch::Child ch = line.run("", [&] {
			if (c.addr != nullptr) {
				setenv("SOCAT_PEERADDR", c.addr, 1);
				setenv("SOCAT_PEERPORT", c.port, 1);
			}
			bios(3);  // the port's first use opens it
			char peer[128];
			if (dos::com_peer(0, peer, sizeof peer) == 0)
				printf("%s", peer);
			else
				printf("-1");
		});
		EXPECT_EQ(ch.out, c.peer) << (c.addr ? c.addr : "unset");
	}
}

}  // namespace
