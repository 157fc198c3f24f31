// test_process.cpp: exit codes, the environment, standard output bytes, child processes, the 16-bit decimal conversion and capitals.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "scratch.h"

namespace {

TEST(Process, ExitCodesAreTheLowEightBits)
{
	struct Case {
		int code, status;
	} cases[] = {{.code = 0, .status = 0},   {.code = 1, .status = 1},    {.code = 255, .status = 255},
	             {.code = 256, .status = 0}, {.code = -1, .status = 255}, {.code = 257, .status = 1}};
	for (const Case &k : cases)
		EXPECT_EQ(scratch::run_child([&] { dos::exit(k.code); }).status, k.status) << k.code;
}

TEST(Process, StandardOutputKeepsLineFeedsAndReachesThePipeByTheEnd)
{
	scratch::Child c = scratch::run_child([] {
		// 200 lines of four bytes make 800, so one full block and a partial one must both arrive.
		for (int i = 0; i < 200; i++)  // more than one 512-byte block
			dos::printf("%03d\n", i);
		dos::printf("no line end\a");
		dos::exit(3);
	});
	std::string want;
	for (int i = 0; i < 200; i++) {
		char b[8];
		snprintf(b, sizeof b, "%03d\n", i);
		want += b;
	}
	EXPECT_EQ(c.status, 3);
	EXPECT_EQ(c.out, want + "no line end\a");
}

// What no DOS command tail can hold becomes a blank; the program's name
// and every other byte (a tab, ESC, a UTF-8 letter, an invalid byte) stay.
TEST(Process, ArgumentsHoldNoLineEnds)
{
	struct Case {
		std::string in, out;
	} cases[] = {
		{.in = "plain", .out = "plain"},
		{.in = "two\r\nlines", .out = "two  lines"},
		{.in = "\n", .out = " "},
		{.in = "end\x1a", .out = "end "},
		{.in = "cr\rlf\n", .out = "cr lf "},
		{.in = "tab\tesc\033bell\a", .out = "tab\tesc\033bell\a"},
		{.in = "caf\xc3\xa9 \xff\x80", .out = "caf\xc3\xa9 \xff\x80"},
		// only CR, LF and Ctrl-Z end a line or the file
		{.in = "\x19\x1b\x0b\x0c", .out = "\x19\x1b\x0b\x0c"},
	};
	std::vector<std::string> words = {"PROG\r\n"};
	for (const Case &k : cases)
		words.push_back(k.in);
	std::vector<char *> argv;
	for (std::string &w : words)
		argv.push_back(w.data());
	argv.push_back(nullptr);
	dos::arguments(int(words.size()), argv.data());
	EXPECT_EQ(std::string(argv[0]), "PROG\r\n");
	for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
		EXPECT_EQ(std::string(argv[i + 1]), cases[i].out) << i;
}

TEST(Process, EnvironmentNamesMatchExactly)
{
	// PCBNODE is set while PCB is not, so a lookup that matched only the start of a name would
	// wrongly find 7.
	scratch::Env pcb("PCB", nullptr), node("PCBNODE", "7"), lower("pcb", "lower");
	EXPECT_EQ(dos::getenv("PCB"), nullptr);
	EXPECT_STREQ(dos::getenv("PCBNODE"), "7");
	EXPECT_STREQ(dos::getenv("pcb"), "lower");
}

TEST(Process, DecimalConversionIsSixteenBits)
{
	struct Case {
		const char *text;
		int16_t value;
	} cases[] = {
		{.text = "2", .value = 2},     {.text = "  \t+3x", .value = 3},    {.text = "-1", .value = -1},
		{.text = "", .value = 0},      {.text = "abc", .value = 0},        {.text = "- 1", .value = 0},
		{.text = "007", .value = 7},   {.text = "32767", .value = 32767},  {.text = "32768", .value = -32768},
		{.text = "65537", .value = 1}, {.text = "-32769", .value = 32767},
	};
	for (const Case &k : cases)
		EXPECT_EQ(dos::atoi(k.text), k.value) << k.text;
	// Digits keep wrapping in 16 bits however many there are.
	uint16_t v = 0;
	for (int i = 0; i < 20; i++)
		v = uint16_t(v * 10 + 9);
	EXPECT_EQ(dos::atoi("99999999999999999999"), int16_t(v));
	for (int c = 0; c < 256; c++)
		EXPECT_EQ(dos::toupper(char(c)), c >= 'a' && c <= 'z' ? char(c - 32) : char(c)) << c;
}

TEST(Process, ChildrenEndWithTheirBodysResult)
{
	struct Case {
		int (*body)(void *);
		int code;
	} cases[] = {
		{.body = [](void *) { return 0; }, .code = 0},
		{.body = [](void *arg) { return *static_cast<int *>(arg); }, .code = 42},
		{.body = [](void *) { return 256 + 7; }, .code = 7},
		{.body =
	         [](void *) {
				 raise(SIGKILL);
				 return 0;
			 },
	     .code = -1},  // a signal gives no exit code
	};
	int forty_two = 42;
	for (const Case &k : cases) {
		int id = dos::fork_child(k.body, &forty_two);
		ASSERT_GT(id, 0);
		EXPECT_EQ(dos::wait_child(id), k.code);
	}
	EXPECT_EQ(dos::wait_child(1), -1);  // no child of ours
}

// A pipeline's stage whose reader has already ended (the last command
// exited first) goes on with its work, as a DOS stage writing into the file
// between two commands always does; SIGPIPE must not end it.
TEST(Process, AChildWritingToAnEndedReaderGoesOn)
{
	int p[2];
	ASSERT_EQ(dos::pipe(p), 0);
	dos::close(p[0]);
	int id = dos::fork_child(
		[](void *arg) {
			int fd = *static_cast<int *>(arg);
			if (dos::write(fd, "All files", 9) != -1)
				return 1;
			return dos::extended_error() == dos::ERROR_BROKEN_PIPE ? 42 : 2;
		},
		&p[1]);
	ASSERT_GT(id, 0);
	EXPECT_EQ(dos::wait_child(id), 42);
	dos::close(p[1]);
}

}  // namespace
