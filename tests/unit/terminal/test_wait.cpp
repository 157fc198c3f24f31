// test_wait.cpp: the idle wait of kbhit() and the port status: when it sleeps in poll(2), on which descriptors, and what it tells after.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/terminal/terminal.h"

namespace {

namespace detail = dos::detail;
constexpr int PORT = detail::WAIT_PORT;  // COM1's slot
// What idle() tells.
constexpr int NO_SLEEP = -1, WOKE_ELSEWHERE = 0, WOKE_HERE = 1;

// Two pipes standing for the keyboard and COM1, their read ends watched; a
// wait that never ends is stopped by the alarm (the test then fails).
class Wait : public ::testing::Test {
protected:
	int kb[2] = {-1, -1}, line[2] = {-1, -1};

	void SetUp() override
	{
		alarm(10);
		ASSERT_EQ(pipe(kb), 0);
		ASSERT_EQ(pipe(line), 0);
		for (int slot = 0; slot < detail::WAIT_SLOTS; slot++) {
			detail::wait_watch(slot, -1);
			detail::wait_seen(slot);
		}
		detail::wait_watch(detail::WAIT_KEYBOARD, kb[0]);
		detail::wait_watch(PORT, line[0]);
		detail::wait_input_came();
	}
	void TearDown() override
	{
		dos::set_idle_limit(0);
		for (int fd : {kb[0], kb[1], line[0], line[1]})
			if (fd >= 0)
				close(fd);
		alarm(0);
	}
	// A byte on fd from another process, ms from now.
	static pid_t later(int fd, int ms)
	{
		pid_t pid = fork();
		if (pid == 0) {
			poll(nullptr, 0, ms);
			_exit(write(fd, "x", 1) == 1 ? 0 : 1);
		}
		return pid;
	}
	static bool readable(int fd)
	{
		struct pollfd p = {fd, POLLIN, 0};
		return poll(&p, 1, 0) == 1;
	}
};

TEST_F(Wait, SleepsAtTheSecondIdleLookUntilInputComesWithNoTimeOut)
{
	// The first look at each source ends a turn of the program's loop:
	// nothing sleeps yet.
	EXPECT_FALSE(detail::idle_sleeps(detail::WAIT_KEYBOARD));
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	// The second sleeps, well past one BIOS tick, until the caller's byte.
	EXPECT_TRUE(detail::idle_sleeps(detail::WAIT_KEYBOARD));
	pid_t pid = later(line[1], 300);
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), WOKE_ELSEWHERE);
	EXPECT_TRUE(readable(line[0])) << "the wait ended before the byte came";
	EXPECT_EQ(detail::wait_seen(PORT), POLLIN);
	EXPECT_EQ(detail::wait_seen(PORT), -1) << "told twice";
	EXPECT_EQ(detail::wait_seen(detail::WAIT_KEYBOARD), 0);
	int status;
	waitpid(pid, &status, 0);
	// A wake counts as input: the next look at a source is a first one again.
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
}

TEST_F(Wait, EndsForTheSlotThatHungUp)
{
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	close(line[1]);
	line[1] = -1;
	EXPECT_EQ(detail::idle(PORT), WOKE_HERE);
	EXPECT_EQ(detail::wait_seen(PORT) & POLLHUP, POLLHUP);
}

TEST_F(Wait, NeverSleepsWhileInputIsReadyOrWithNothingToWaitOn)
{
	struct Case {
		const char *name;
		bool ready;     // COM1 holds bytes read ahead, for the program to take
		bool keyboard;  // the keyboard still watched
		bool port;      // COM1 still watched
	} cases[] = {
		{.name = "a port byte ready", .ready = true, .keyboard = true, .port = true},
		{.name = "the keyboard ended, the port hung up", .ready = false, .keyboard = false, .port = false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		detail::wait_watch(detail::WAIT_KEYBOARD, c.keyboard ? kb[0] : -1);
		detail::wait_watch(PORT, c.port ? line[0] : -1);
		detail::wait_ready(PORT, c.ready);
		for (int look = 0; look < 3; look++)
			EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), NO_SLEEP);
	}
	EXPECT_TRUE(detail::wait_nothing_left());
}

TEST_F(Wait, BytesHeldWithoutCarrierLeaveTheSetAndKeepTheTick)
{
	// A byte the program does not take: readable for ever. Left out, it
	// cannot end the wait; the tick does, for that slot only.
	ASSERT_EQ(write(line[1], "x", 1), 1);
	detail::wait_pending(PORT, true);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), WOKE_HERE);
	EXPECT_EQ(detail::wait_seen(PORT), -1) << "the held slot was in the poll set";
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), NO_SLEEP);
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), WOKE_ELSEWHERE) << "the tick is the held port's";
	// Carrier back: the same byte ends the next wait at once.
	detail::wait_pending(PORT, false);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), WOKE_HERE);
	EXPECT_EQ(detail::wait_seen(PORT), POLLIN);
}

// The idle limit: the one sleep ends at the limit and not before, no later
// sleep begins, and input (wait_input_came) starts the count again.
TEST_F(Wait, TheIdleLimitEndsTheSleepOnceAtTheLimit)
{
	dos::set_idle_limit(1);
	EXPECT_FALSE(dos::idle_over());
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	long start = detail::now_ms();
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), WOKE_ELSEWHERE);
	long slept = detail::now_ms() - start;
	EXPECT_GE(slept, 990) << "woke before the limit";
	EXPECT_LT(slept, 3000);
	EXPECT_TRUE(dos::idle_over());
	// Past the limit nothing sleeps again, at either source.
	EXPECT_EQ(detail::idle(detail::WAIT_KEYBOARD), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	EXPECT_TRUE(dos::idle_over());
	// Input came: a full second again.
	detail::wait_input_came();
	EXPECT_FALSE(dos::idle_over());
}

TEST_F(Wait, InputBeforeTheLimitEndsTheSleepAndTheLimitCountsFromIt)
{
	dos::set_idle_limit(1);
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	pid_t pid = later(line[1], 600);
	EXPECT_EQ(detail::idle(PORT), WOKE_HERE);
	int status;
	waitpid(pid, &status, 0);
	char c;
	ASSERT_EQ(read(line[0], &c, 1), 1);
	detail::wait_input_came();  // the port status found the caller's byte
	long start = detail::now_ms();
	EXPECT_EQ(detail::idle(PORT), NO_SLEEP);
	EXPECT_EQ(detail::idle(PORT), WOKE_ELSEWHERE);
	EXPECT_GE(detail::now_ms() - start, 990);
	EXPECT_TRUE(dos::idle_over());
}

TEST_F(Wait, IdleLimitNoneOutsideOneToTheMost)
{
	for (long seconds : {0L, -5L, long(dos::IDLE_LIMIT_MAX) + 1}) {
		dos::set_idle_limit(seconds);
		EXPECT_FALSE(dos::idle_over()) << seconds;
	}
}

}  // namespace
