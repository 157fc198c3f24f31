// test_logscrib.cpp: the note writer's steps: the node number from PCB and PCBNODE, the entry's layout, the one append to the log.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "logscrib/logscrib.h"
#include "scratch.h"

namespace {

// The node number text getnode() gives, or the message it ends the program with.
TEST(Logscrib, NodeFromPcbThenPcbnode)
{
	struct Case {
		const char *pcb = nullptr, *pcbnode = nullptr;  // null: not set
		int status = 0;
		std::string out;
	} cases[] = {
		{.pcb = "/NODE:3", .out = "[3]"},
		{.pcb = "X:\\PCB /NODE:  12 /Y", .pcbnode = "7", .out = "[12]"},
		{.pcb = "/NODE:-5", .out = "[-5]"},
		{.pcb = "/NODE:007x", .out = "[7]"},
		{.pcb = "/NODE:abc", .out = "[0]"},
		{.pcb = "/NODE:9999", .out = "[9999]"},
		{.pcb = "/NODE:-999", .out = "[-999]"},
		{.pcb = "/node:3", .pcbnode = "7", .out = "[7]"},  // the option in capitals only
		{.pcbnode = "7", .out = "[7]"},
		{.out = "[]"},
		{.pcb = "/NODE:10000", .status = 1, .out = "Node number in PCB is longer than 4 characters\n"},
		{.pcb = "/NODE:-1000", .status = 1, .out = "Node number in PCB is longer than 4 characters\n"},
		{.pcb = "/NODE:99999999999999999999",
	     .status = 1,
	     .out = "Node number in PCB is longer than 4 characters\n"},
		{.pcbnode = "12345", .status = 1, .out = "PCBNODE is longer than 4 characters\n"},
		{.pcb = "", .pcbnode = "1234", .out = "[1234]"},
	};
	for (const Case &c : cases) {
		scratch::Child ch = scratch::run_child([&] {
			scratch::Env pcb("PCB", c.pcb), pcbnode("PCBNODE", c.pcbnode);
			dos::printf("[%s]", getnode());
		});
		EXPECT_EQ(ch.status, c.status) << (c.pcb ? c.pcb : "-");
		EXPECT_EQ(ch.out, c.out) << (c.pcb ? c.pcb : "-");
	}
	std::string long_pcb(VALUE_MAX + 1, 'x');
	scratch::Child ch = scratch::run_child([&] {
		scratch::Env pcb("PCB", long_pcb.c_str());
		getnode();
	});
	EXPECT_EQ(ch.status, 1);
	EXPECT_EQ(ch.out, "PCB is longer than 84 characters\n");
}

// The words, the flags and the clock's stamp laid out as the 64-byte line,
// with the separators the flags ask for, in one append after what the log held.
TEST(Logscrib, EntryAppendedWithItsSeparators)
{
	const std::string stars = std::string(62, '*') + "\r\n";
	const std::string stamp = "12-24-26 (15:44)  ";
	const std::string a30(30, 'a'), b30(30, 'b');
	struct Case {
		std::vector<const char *> args;
		std::string added;
	} cases[] = {
		{.args = {"called", "back"}, .added = stamp + "called back" + std::string(33, ' ') + "\r\n"},
		{.args = {"/B", "/E", "x"}, .added = stars + stamp + "x" + std::string(43, ' ') + "\r\n" + stars},
		{.args = {"/T", "text", "only"},
	     .added = std::string(6, ' ') + "text only" + std::string(47, ' ') + "\r\n"},
		{.args = {a30.c_str(), b30.c_str()},
	     .added = stamp + std::string(30, 'a') + " " + std::string(13, 'b') + "\r\n"},
		// flags in capitals only
		{.args = {"/b", "lower"}, .added = stamp + "/b lower" + std::string(36, ' ') + "\r\n"},
	};
	for (Case &c : cases) {
		scratch::Dir dir;
		std::string log = dir.put("CALLER3", "before\r\n");
		std::vector<std::string> words = {"logscrib"};
		for (const char *a : c.args)
			words.push_back(a);
		scratch::Child ch = scratch::run_child([&] {
			std::vector<char *> argv;
			for (std::string &w : words)
				argv.push_back(w.data());
			parse_args(int(argv.size()), argv.data());
			set_date_time();
			memcpy(note.comment.date, stamp.data(), 9);
			memcpy(note.comment.time, stamp.data() + 9, 9);
			process_args(int(argv.size()), argv.data());
			open_wfile(log.c_str());
		});
		EXPECT_EQ(ch.status, 0) << words[1];
		EXPECT_EQ(scratch::slurp(log), "before\r\n" + c.added) << words[1];
	}
}

// No log of that name: exit code 1, the message and where the name was
// looked for, and no file made.
TEST(Logscrib, NoLogIsNeverCreated)
{
	scratch::Dir dir;
	std::string log = dir / "CALLER9";
	scratch::Child ch = scratch::run_child([&] {
		dup2(STDOUT_FILENO, STDERR_FILENO);
		open_wfile(log.c_str());
	});
	EXPECT_EQ(ch.status, 1);
	EXPECT_EQ(ch.out, "caller file does not exist!" + log + ": no such file\n");
	EXPECT_NE(access(log.c_str(), F_OK), 0);
}

}  // namespace
