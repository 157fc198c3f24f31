// test_keyboard.cpp: keys from a pipe and from a terminal: line ends as Enter, nothing lost, PC key codes, the terminal put back at exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

// The codes getch() gives until the keyboard ends, as "a b 13 ... end".
std::string codes_until_the_end()
{
	std::string got = dos::kbhit() == 1 ? "hit" : "none";
	for (int c; (c = dos::getch()) >= 0;)
		got += " " + std::to_string(c);
	return got + (dos::kbhit() == -1 ? " end" : " more");
}

std::string codes_of(const std::string &text)
{
	std::string want = "hit";
	for (unsigned char c : text)
		want += " " + std::to_string(c);
	return want + " end";
}

// A file or a pipe holds lines: LF, CR LF and CR each read as one Enter,
// and every byte comes, however much the type-ahead buffer holds at once.
TEST(Keyboard, RedirectedInputGivesEveryByteWithLineEndsAsEnter)
{
	struct Case {
		const char *name;
		std::string input, keys;
	} cases[] = {
		{.name = "line ends", .input = "ab\r\ncd\ne\rf", .keys = "ab\rcd\re\rf"},
		{.name = "a CR at the end", .input = "a\r", .keys = "a\r"},
		{.name = "longer than the buffer",
	     .input = std::string(300, 'x') + "\n" + std::string(70, 'y'),
	     .keys = std::string(300, 'x') + "\r" + std::string(70, 'y')},
		{.name = "nothing", .input = "", .keys = ""},
	};
	for (const Case &c : cases) {
		int p[2];
		ASSERT_EQ(pipe(p), 0);
		ASSERT_EQ(write(p[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
		close(p[1]);
		scratch::Child ch = scratch::run_child([&] {
			dup2(p[0], STDIN_FILENO);
			printf("%s", codes_until_the_end().c_str());
		});
		close(p[0]);
		EXPECT_EQ(ch.out, c.keys.empty() ? "none end" : codes_of(c.keys)) << c.name;
	}
}

// A child on a new pseudo-terminal running body(report), which writes
// "taken" on report once the keyboard is in key mode; returned then.
struct OnATerminal {
	pid_t pid;
	int master, report;
};

OnATerminal on_a_terminal(void (*body)(int report))
{
	int report[2];
	EXPECT_EQ(pipe(report), 0);
	int master;
	fflush(stdout);
	pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	EXPECT_GE(pid, 0);
	if (pid == 0) {
		close(report[0]);
		body(report[1]);
		std::exit(0);
	}
	close(report[1]);
	char buf[5];
	EXPECT_EQ(read(report[0], buf, 5), 5);
	EXPECT_EQ(std::string(buf, 5), "taken");
	return {pid, master, report[0]};
}

// How the child ended: its exit code, or -1 for a signal.
int ended(const OnATerminal &t)
{
	int st = 0;
	waitpid(t.pid, &st, 0);
	close(t.master);
	close(t.report);
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// On a terminal: a cursor key as 0 and its scan code, the erase character
// (DEL) as 8, Enter as 13; and the terminal as it was once the program ends.
TEST(Keyboard, TerminalKeysAndTheTerminalPutBack)
{
	OnATerminal t = on_a_terminal([](int report) {
		static int out = report;
		static struct termios before;
		tcgetattr(STDIN_FILENO, &before);
		// Registered before the keyboard's own restore, so it runs after it.
		atexit([] {
			struct termios now;
			bool same = tcgetattr(STDIN_FILENO, &now) == 0 && now.c_lflag == before.c_lflag &&
			            now.c_iflag == before.c_iflag && now.c_cc[VMIN] == before.c_cc[VMIN];
			dprintf(out, " %s", same ? "restored" : "left changed");
		});
		dos::take_keyboard();
		dprintf(out, "taken");
		int c;
		do {
			c = dos::getch();
			dprintf(out, " %d", c);
		} while (c != 13 && c >= 0);
	});
	const char typed[] = "\x1b[Ax\x7f\r";
	ASSERT_EQ(write(t.master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
	std::string got = scratch::drain(t.report);
	EXPECT_EQ(ended(t), 0);
	EXPECT_EQ(got, " 0 72 120 8 13 restored");
}

// Keys typed around the cursor report the console asks for are keys, in the
// order typed; getche shows each on the console as it gives it.
TEST(Keyboard, KeysAroundTheCursorReportAndGetcheShowsThem)
{
	OnATerminal t = on_a_terminal([](int report) {
		setenv("LANG", "C", 1);
		dos::take_keyboard();
		dprintf(report, "taken");
		// Everything typed is there before the console asks, so its wait
		// for the report never runs out however slow the machine.
		struct pollfd typed = {STDIN_FILENO, POLLIN, 0};
		poll(&typed, 1, -1);
		int row = dos::wherey();
		int k = dos::getche(), m = dos::getche(), n = dos::getche();
		dprintf(report, " %d %d %d %d", row, k, m, n);
	});
	const char typed[] = "k\x1b[9;4Rmn";
	ASSERT_EQ(write(t.master, typed, sizeof typed - 1), ssize_t(sizeof typed - 1));
	std::string keys = scratch::drain(t.report);
	std::string screen;
	char buf[256];
	ssize_t got;
	while ((got = read(t.master, buf, sizeof buf)) > 0)  // EIO once the child is gone and all is read
		screen.append(buf, size_t(got));
	EXPECT_EQ(ended(t), 0);
	EXPECT_EQ(keys, " 9 107 109 110");
	EXPECT_EQ(screen, "\x1b[6nkmn");
}

}  // namespace
