// test_console.cpp: the bytes direct console output sends to the controlling terminal, and the cursor position asked once.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"

namespace {

struct Screen {
	int status;
	std::string bytes;
};

// Runs fn in a child whose controlling terminal is a fresh 80x24
// pseudo-terminal, and returns what reached that terminal. answer, when set,
// is typed back once the child asks for the cursor position.
Screen on_terminal(const char *lang, const char *lc_all, const std::function<void()> &fn,
                   const char *answer = nullptr)
{
	struct winsize ws = {24, 80, 0, 0};
	int master;
	// Nothing of the test runner's own output may reach the child's terminal.
	fflush(stdout);
	pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
	if (pid == 0) {
		setenv("LANG", lang, 1);
		unsetenv("LC_CTYPE");
		if (lc_all)
			setenv("LC_ALL", lc_all, 1);
		else
			unsetenv("LC_ALL");
		fn();
		std::exit(0);  // the console puts the colours back at exit
	}
	std::string out;
	bool answered = false;
	for (;;) {
		struct pollfd p = {master, POLLIN, 0};
		if (poll(&p, 1, 5000) <= 0)
			break;
		char buf[256];
		ssize_t n = read(master, buf, sizeof buf);
		if (n <= 0)
			break;
		out.append(buf, size_t(n));
		if (answer && !answered && out.find("\x1b[6n") != std::string::npos) {
			answered = true;
			(void)!write(master, answer, strlen(answer));
		}
	}
	close(master);
	int st = 0;
	waitpid(pid, &st, 0);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST(Console, BytesOnTheTerminal)
{
	struct Case {
		const char *name;
		const char *lang = "C.UTF-8", *lc_all = nullptr;
		std::function<void()> fn;
		std::string want;
	} cases[] = {
		{.name = "bell, backspace, CR, LF down in the same column",
	     .fn = [] { dos::cputs("ab\a\b\r\n"); },
	     .want = "ab\a\b\r\033D"},
		{.name = "CP437 as UTF-8",
	     .fn = [] { dos::cputs("\xc9\xcd\xbb\x01\t\x7f"); },
	     .want = "\u2554\u2550\u2557\u263a\u25cb\u2302"},
		{.name = "the byte itself without UTF-8",
	     .lang = "C",
	     .fn = [] { dos::cputs("\311A"); },
	     .want = "\311A"},
		{.name = "no raw control bytes without UTF-8",
	     .lang = "C",
	     .fn = [] { dos::cputs("\x1b\x01\x7f"); },
	     .want = "???"},
		{.name = "LC_ALL before LANG",
	     .lang = "en_US.UTF-8",
	     .lc_all = "C",
	     .fn = [] { dos::putch(0xc9); },
	     .want = "\xc9"},
		{.name = "putch of 0 is a blank", .fn = [] { dos::putch(0); }, .want = " "},
		{.name = "colour and blink, put back at exit",
	     .fn =
	         [] {
				 dos::textcolor(14);
				 dos::cputs("hi");
				 dos::textcolor(128 + 1);
				 dos::putch('x');
				 dos::putch('y');
			 },
	     .want = "\x1b[93;25mhi\x1b[34;5mxy\x1b[39;25m"},
		{.name = "a colour never used sends nothing", .fn = [] { dos::textcolor(4); }, .want = ""},
		{.name = "cprintf", .fn = [] { dos::cprintf("%d-%s", 42, "ok"); }, .want = "42-ok"},
		{.name = "gotoxy on and off the screen",
	     .fn =
	         [] {
				 dos::gotoxy(5, 3);
				 dos::gotoxy(81, 1);
				 dos::gotoxy(1, 25);
				 dos::gotoxy(0, 1);
				 dos::gotoxy(80, 24);
			 },
	     .want = "\x1b[3;5H\x1b[24;80H"},
		{.name = "a silent terminal: column 1 of the row the cursor is on",
	     .fn = [] { dos::gotoxy(1, dos::wherey()); },
	     .want = "\x1b[6n\r"},
	};
	for (const Case &c : cases) {
		Screen s = on_terminal(c.lang, c.lc_all, c.fn);
		EXPECT_EQ(s.status, 0) << c.name;
		EXPECT_EQ(s.bytes, c.want) << c.name;
	}
}

TEST(Console, CursorPositionAskedOnce)
{
	Screen s = on_terminal(
		"C.UTF-8", nullptr,
		[] {
			int row = dos::wherey(), col = dos::wherex();
			dos::cprintf("%d,%d;", row, col);
			dos::gotoxy(1, dos::wherey());
		},
		"\x1b[9;4R");
	EXPECT_EQ(s.bytes, "\x1b[6n9,4;\x1b[9;1H");
}

}  // namespace
