// test_monotonic.cpp: the millisecond clock of the bounded waits: never back, never short of a sleep, the monotonic one.
#include <gtest/gtest.h>

#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal/terminal.h"

namespace {

long monotonic_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Read after read, and in a child after its parent, it never goes back.
TEST(Monotonic, NeverGoesBack)
{
	long last = dos::detail::now_ms();
	for (int i = 0; i < 200000; i++) {
		long now = dos::detail::now_ms();
		ASSERT_GE(now, last) << "read " << i;
		last = now;
	}
	pid_t pid = fork();
	if (pid == 0)
		_exit(dos::detail::now_ms() >= last ? 0 : 1);
	int st = 0;
	ASSERT_EQ(waitpid(pid, &st, 0), pid);
	EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// It is CLOCK_MONOTONIC in milliseconds (a wall clock set back or forward
// moves no wait), and a sleep of n milliseconds is never counted short,
// however busy the machine.
TEST(Monotonic, MillisecondsOfTheMonotonicClock)
{
	struct Case {
		const char *name;
		long sleep_ms;
	} cases[] = {
		{.name = "no sleep", .sleep_ms = 0},
		{.name = "a tick", .sleep_ms = 1},
		{.name = "a wait's poll", .sleep_ms = 55},
	};
	for (const Case &k : cases) {
		long before = monotonic_ms();
		long start = dos::detail::now_ms();
		struct timespec t = {0, k.sleep_ms * 1000000};
		while (nanosleep(&t, &t) != 0) {
		}
		long end = dos::detail::now_ms();
		long after = monotonic_ms();
		EXPECT_GE(start, before) << k.name;
		EXPECT_LE(end, after) << k.name;
		EXPECT_GE(end - start, k.sleep_ms) << k.name;
	}
}

}  // namespace
