// test_clock.cpp: date and time texts on a fixed clock, set by libfaketime in a child run.
#include <gtest/gtest.h>

#include <cstdio>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// The library the build found (CMake's find_library, in the multiarch
// directory's faketime/), or "" without it.
const char *const FAKETIME_LIB = LIBFAKETIME;

// The test below runs this binary again under libfaketime with CLOCK_PROBE
// set: the texts are printed and the child ends before any test runs.
const bool probed = [] {
	if (getenv("CLOCK_PROBE") == nullptr)
		return false;
	char date[9], time[6], other[9];
	Get_Date(date, '-');
	Get_Time(time, ':');
	Get_Date(other, '/' + 0x100);  // only the low 8 bits are the separator
	fprintf(stderr, "[%s %s %s]\n", date, time, other);
	_exit(0);
}();

std::string probe(const char *when)
{
	char cmd[512];
	snprintf(cmd, sizeof cmd,
	         "TZ=UTC CLOCK_PROBE=1 LD_PRELOAD=%s FAKETIME='@%s' /proc/%d/exe 2>&1 >/dev/null | grep '^\\['",
	         FAKETIME_LIB, when, int(getpid()));
	std::string out;
	if (FILE *p = popen(cmd, "r")) {
		char buf[128];
		while (fgets(buf, sizeof buf, p))
			out += buf;
		pclose(p);
	}
	return out;
}

TEST(Clock, TextsOnAFixedClock)
{
	if (access(FAKETIME_LIB, R_OK) != 0)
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
		EXPECT_EQ(probe(k.when), k.texts) << k.when;
}

}  // namespace
