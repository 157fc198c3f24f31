// test_process.cpp: exit codes, the environment, standard output bytes and the 16-bit decimal conversion.
#include <gtest/gtest.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

TEST(Process, ExitCodesAreTheLowEightBits)
{
	// Only code & 0xFF reaches the parent: 256 gives 0, 257 gives 1 and -1 gives 255.
	struct Case {
		int code, status;
	} cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 0}, {-1, 255}, {257, 1}};
	for (const Case &k : cases)
		EXPECT_EQ(scratch::run_child([&] { dos::exit(k.code); }).status, k.status) << k.code;
}

TEST(Process, StandardOutputKeepsLineFeedsAndReachesThePipeByTheEnd)
{
	scratch::Child c = scratch::run_child([] {
		for (int i = 0; i < 200; i++)  // more than one 512-byte block
			dos::printf("%03d\n", i);
		// 200 lines of 4 bytes make 800, no whole number of blocks, and this text has no line
		// feed, so a tail still buffered at dos::exit would be missing from c.out if it were not
		// flushed.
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

TEST(Process, EnvironmentNamesMatchExactly)
{
	// PCB is a prefix of PCBNODE and differs from pcb only in case, so a loose match would return
	// a value instead of null.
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
		{"2", 2},        {"  \t+3x", 3},   {"-1", -1},     {"", 0},          {"abc", 0},
		{"- 1", 0},      {"007", 7},       {"32767", 32767}, {"32768", -32768}, {"65537", 1},
		{"-32769", 32767},
	};
	for (const Case &k : cases)
		EXPECT_EQ(dos::atoi(k.text), k.value) << k.text;
	// Digits keep wrapping in 16 bits however many there are.
	uint16_t v = 0;
	// Twenty nines, as in the text below: 9, 99, 999, 9999, then 99999 - 65536 = 34463, ending at
	// 65535, which is -1 as int16_t.
	for (int i = 0; i < 20; i++)
		v = uint16_t(v * 10 + 9);
	EXPECT_EQ(dos::atoi("99999999999999999999"), int16_t(v));
}

}  // namespace
