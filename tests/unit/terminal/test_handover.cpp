// test_handover.cpp: the DOS_COMn values of today's hosts: DOOR32.SYS lines, and the sockets tcp: and unix: connect back to.
#include <gtest/gtest.h>

#include "platform/terminal/terminal.h"

namespace {

TEST(Handover, Door32LinesNameAHandleForTypes1And2Only)
{
	struct Case {
		const char *line1, *line2;
		int handle;
	} cases[] = {
		{"2\n", "5\n", 5},
		{"1\n", "7", 7},
		{" 2 \t\n", "  12 \n", 12},
		{"2\n", "65535\n", 65535},
		{"0\n", "0\n", -2},   // local: the console is the caller
		{"0\n", "5\n", -2},
		{"3\n", "5\n", -1},
		{"2x\n", "5\n", -1},
		{"\n", "5\n", -1},
		{"2\n", "\n", -1},
		{"2\n", "-1\n", -2},  // no handle: the console is the caller, as for type 0
		{"1\n", " -1 \r\n", -2},
		{"2\n", "-2\n", -1},
		{"2\n", "-\n", -1},
		{"2\n", "5 6\n", -1},
		{"2\n", "65536\n", -1},
		{"02\n", "0005\n", 5},
	};
	for (const Case &c : cases)
		EXPECT_EQ(dos::detail::door32_handle(c.line1, c.line2), c.handle) << c.line1 << "|" << c.line2;
}

}  // namespace
