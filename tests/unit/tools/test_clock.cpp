// test_clock.cpp: date and time texts on a fixed clock, set by libfaketime in a child run.
#include <gtest/gtest.h>

#include <cstdio>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// Run by the test below in a child under libfaketime: prints the texts.
const bool texts_probed = scratch::probe("Clock.Texts", [] {
	char date[9], time[6], other[9];
	Get_Date(date, '-');
	Get_Time(time, ':');
	Get_Date(other, '/' + 0x100);  // only the low 8 bits are the separator
	printf("[probe] [%s %s %s]\n", date, time, other);
});

TEST(Clock, TextsOnAFixedClock)
{
	std::string lib = scratch::faketime_lib();
	if (lib.empty())
		GTEST_SKIP() << "libfaketime is not installed";
	struct Case {
		const char *when, *texts;
	} cases[] = {
		// seconds dropped, not rounded
		{.when = "1996-07-04 07:05:59", .texts = "[07-04-96 07:05 07/04/96]\n"},
		{.when = "2000-01-09 00:00:00", .texts = "[01-09-00 00:00 01/09/00]\n"},
		{.when = "2001-12-31 23:59:00", .texts = "[12-31-01 23:59 12/31/01]\n"},
		{.when = "1992-03-15 14:05:00", .texts = "[03-15-92 14:05 03/15/92]\n"},
	};
	for (const Case &k : cases)
		EXPECT_EQ(scratch::run_probe("Clock.Texts",
		                             {"TZ=UTC", "LD_PRELOAD=" + lib, std::string("FAKETIME=@") + k.when}),
		          k.texts)
			<< k.when;
}

}  // namespace
