// test_guardix.cpp: the door's dialogue with a caller on a socket line: what is stored of the reply, what the caller sees, when it is a match.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "guardix/guardix.h"
#include "scratch.h"

namespace {

// The prompt and the line ends around it, as the caller receives them.
const std::string PROMPT = "\n\r\n\rPlease input password: ";
const std::string END = "\n\r\n\r";

// The caller types on COM1, a socket pair's one end; the keyboard has ended
// (standard input /dev/null), and no terminal takes the local echo.
TEST(Guardix, ReplyFromTheCallerMatchesOnlyWhenFinished)
{
	struct Case {
		const char *name;
		std::string typed;
		bool hang_up = false;  // the caller hangs up after typing
		int result = 0;
		std::string reply;
		std::string sent = "";  // not checked when empty
	} cases[] = {
		{.name = "typed", .typed = "secret\r", .reply = "secret", .sent = PROMPT + "******" + END},
		{.name = "erased",
	     .typed = "sx\010ecret\r",
	     .reply = "secret",
	     .sent = PROMPT + "**\x08 \x08*****" + END},
		{.name = "erased in 7 bits",
	     .typed = "sx\210ecret\x8d",
	     .reply = "secret",
	     .sent = PROMPT + "**\x08 \x08*****" + END},
		{.name = "a blank shown, not kept",
	     .typed = "sec ret\r",
	     .reply = "secret",
	     .sent = PROMPT + "*** ***" + END},
		{.name = "erase at the start",
	     .typed = "\x08secret\r",
	     .reply = "secret",
	     .sent = PROMPT + "******" + END},
		{.name = "another reply",
	     .typed = "secrets\r",
	     .result = 1,
	     .reply = "secrets",
	     .sent = PROMPT + "*******" + END},
		{.name = "longer than kept", .typed = "secretsecretsecret\r", .result = 1, .reply = "secretsecre"},
		{.name = "hung up before Enter", .typed = "secret", .hang_up = true, .result = 1, .reply = "secret"},
	};
	for (const Case &c : cases) {
		int sv[2];
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
		ASSERT_EQ(write(sv[0], c.typed.data(), c.typed.size()), ssize_t(c.typed.size()));
		if (c.hang_up)
			shutdown(sv[0], SHUT_WR);
		std::string line = "fd:" + std::to_string(sv[1]);
		scratch::Child ch = scratch::run_child([&] {
			setsid();  // no controlling terminal for the local echo
			int null = open("/dev/null", O_RDONLY);
			dup2(null, STDIN_FILENO);
			setenv("DOS_COM1", line.c_str(), 1);
			door.com_port = 0;
			door.local_mode = 0;
			char reply[12];
			int16_t r = ask_password(reply, "secret");
			dos::printf("|%d %s", r, reply);
		});
		close(sv[1]);
		std::string sent = scratch::drain(sv[0]);
		std::string result = ch.out.substr(ch.out.rfind('|') + 1);
		EXPECT_EQ(result, std::to_string(c.result) + " " + c.reply) << c.name;
		if (!c.sent.empty()) {
			EXPECT_EQ(sent, c.sent) << c.name;
		}
		EXPECT_EQ(ch.status, 0) << c.name;
	}
}

// The options from every argument, the password's own included; the later
// of two wins.
TEST(Guardix, OptionsFromEveryArgument)
{
	struct Case {
		std::vector<std::string> args;
		int port, local, debug;
	} cases[] = {
		{.args = {"pw"}, .port = -1, .local = 0, .debug = 0},
		{.args = {"pw", "/C:2"}, .port = 1, .local = 0, .debug = 0},
		{.args = {"pw", "/C:2", "/M:1", "DEBUG"}, .port = 1, .local = 1, .debug = 1},
		{.args = {"/C:3", "/C:1"}, .port = 0, .local = 0, .debug = 0},
		{.args = {"pw", "/M:1", "/M:0"}, .port = -1, .local = 0, .debug = 0},
		{.args = {"pw", "/c:2", "debug"}, .port = -1, .local = 0, .debug = 0},  // capitals only
		{.args = {"pw", "DEBUGGING", "/C:x"}, .port = -1, .local = 0, .debug = 1},
	};
	for (Case &c : cases) {
		std::vector<char *> argv = {const_cast<char *>("guardix")};
		for (std::string &a : c.args)
			argv.push_back(a.data());
		door.com_port = -1;
		door.local_mode = 0;
		door.debug_mode = 0;
		parse_options(int(argv.size()), argv.data());
		EXPECT_EQ(door.com_port, c.port) << c.args.back();
		EXPECT_EQ(door.local_mode, c.local) << c.args.back();
		EXPECT_EQ(door.debug_mode, c.debug) << c.args.back();
	}
	door.com_port = door.local_mode = door.debug_mode = 0;
}

TEST(Guardix, PlainRepliesMatchOnlyTheSameText)
{
	struct Case {
		std::string reply;
		const char *password;
		bool match;
	} cases[] = {
		{.reply = "secret", .password = "secret", .match = true},
		{.reply = "secre", .password = "secret", .match = false},
		{.reply = "secrets", .password = "secret", .match = false},
		{.reply = "", .password = "secret", .match = false},
		{.reply = "Secret", .password = "secret", .match = false},
		{.reply = "x", .password = "x", .match = true},
		{.reply = "abcdefghijk", .password = "abcdefghijk", .match = true},
		{.reply = std::string("a\0b", 3), .password = "a", .match = true},  // a code 0 ends what is compared
		{.reply = "$6$x", .password = "$6$x", .match = true},  // from the command line a '$' is no hash
	};
	for (const Case &k : cases)
		EXPECT_EQ(reply_matches(k.reply.c_str(), k.password, false), k.match)
			<< k.reply << " / " << k.password;
}

TEST(Guardix, PasswordsNoReplyCanMatch)
{
	struct Case {
		const char *password;
		const char *why = nullptr;  // null: a reply can match it
	} cases[] = {
		{.password = "abcdefghijk"},
		{.password = "a\nb\177c\x03"},  // stored like any character
		{.password = "s\xe9same"},      // from the local keyboard
		{.password = "abcdefghijkl", .why = "it is 12 characters long, and a reply keeps 11 at most"},
		{.password = "secret ", .why = "it holds a blank, and a reply drops its blanks"},
		{.password = "se cret", .why = "it holds a blank, and a reply drops its blanks"},
		{.password = "sec\rret", .why = "it holds a carriage return, which ends a reply"},
		{.password = "sec\bret", .why = "it holds a backspace, which erases in a reply"},
	};
	for (const Case &k : cases) {
		char why[160] = "";
		EXPECT_EQ(unmatchable(k.password, why, sizeof why), k.why != nullptr) << k.password;
		if (k.why) {
			EXPECT_STREQ(why, k.why);
		}
	}
}

// The door's two routines that nothing in it calls: "Local" anywhere, in
// that case, is local mode.
TEST(Guardix, LocalModeFromTheText)
{
	struct Case {
		const char *text;
		int local;
	} cases[] = {
		{.text = "Local", .local = 1},   {.text = "Caller is Local now", .local = 1},
		{.text = "Locally", .local = 1}, {.text = "local", .local = 0},
		{.text = "LOCAL", .local = 0},   {.text = "", .local = 0},
	};
	for (const Case &c : cases) {
		door.local_mode = int16_t(1 - c.local);
		EXPECT_EQ(set_local_mode(c.text), c.local) << c.text;
		EXPECT_EQ(door.local_mode, c.local) << c.text;
	}
	door.local_mode = 0;
}

// Echoed keys from the keyboard over what the buffer holds: up to a carriage
// return (kept) or one key more than its text's length, with no terminator.
// No terminator takes the echo (Keyboard tests what getche shows).
TEST(Guardix, EchoLineReadsOneKeyMoreThanItsText)
{
	struct Case {
		const char *held, *typed;
		std::string stored;
		int last;
	} cases[] = {
		{.held = "abc", .typed = "xy\rzz", .stored = std::string("xy\r\0", 4), .last = 13},
		{.held = "ab", .typed = "wxyz", .stored = "wxy", .last = 'y'},
		{.held = "", .typed = "qr", .stored = "q", .last = 'q'},
	};
	for (const Case &c : cases) {
		int p[2];
		ASSERT_EQ(pipe(p), 0);
		ASSERT_EQ(write(p[1], c.typed, strlen(c.typed)), ssize_t(strlen(c.typed)));
		close(p[1]);
		scratch::Child ch = scratch::run_child([&] {
			setsid();
			dup2(p[0], STDIN_FILENO);
			char buffer[8] = {};
			snprintf(buffer, sizeof buffer, "%s", c.held);
			int16_t last = read_echo_line(buffer);
			printf("|%d|", last);
			fwrite(buffer, 1, c.stored.size(), stdout);
		});
		close(p[0]);
		EXPECT_EQ(ch.out, "|" + std::to_string(c.last) + "|" + c.stored) << c.typed;
	}
}

}  // namespace
