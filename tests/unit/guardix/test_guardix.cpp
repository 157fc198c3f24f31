// test_guardix.cpp: the door's dialogue with a caller on a socket line: what is stored of the reply, what the caller sees, when it is a match.
#include <gtest/gtest.h>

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
		bool hang_up;  // the caller hangs up after typing
		int result;
		std::string reply, sent;  // sent: not checked when empty
	} cases[] = {
		{"typed", "secret\r", false, 0, "secret", PROMPT + "******" + END},
		{"erased", "sx\x08" "ecret\r", false, 0, "secret", PROMPT + "**\x08 \x08*****" + END},
		{"erased in 7 bits", "sx\x88" "ecret\x8d", false, 0, "secret", PROMPT + "**\x08 \x08*****" + END},
		{"a blank shown, not kept", "sec ret\r", false, 0, "secret", PROMPT + "*** ***" + END},
		{"erase at the start", "\x08secret\r", false, 0, "secret", PROMPT + "******" + END},
		{"another reply", "secrets\r", false, 1, "secrets", PROMPT + "*******" + END},
		{"longer than kept", "secretsecretsecret\r", false, 1, "secretsecre", ""},
		{"hung up before Enter", "secret", true, 1, "secret", ""},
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
		{{"pw"}, -1, 0, 0},
		{{"pw", "/C:2"}, 1, 0, 0},
		{{"pw", "/C:2", "/M:1", "DEBUG"}, 1, 1, 1},
		{{"/C:3", "/C:1"}, 0, 0, 0},
		{{"pw", "/M:1", "/M:0"}, -1, 0, 0},
		{{"pw", "/c:2", "debug"}, -1, 0, 0},  // capitals only
		{{"pw", "DEBUGGING", "/C:x"}, -1, 0, 1},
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

}  // namespace
