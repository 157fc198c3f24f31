// test_restore.cpp: a registration that cannot be kept ends the program loudly, the restores registered before it run first.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "platform/terminal/terminal.h"

namespace {

namespace detail = dos::detail;

void says_restored()
{
	(void)!write(STDERR_FILENO, "restored\n", 9);
}
void nothing() {}

TEST(Restore, ANinthRegistrationAbortsAfterPuttingBackWhatCameBefore)
{
	// A child of its own (re-run from the start): no other test's
	// registrations count against the eight.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Case {
		const char *name;
		void (*nine)();
	} cases[] = {
		{"at_restore", [] { for (int i = 0; i < 9; i++) detail::at_restore(nothing); }},
		{"at_stop", [] { for (int i = 0; i < 9; i++) detail::at_stop(nothing, nothing); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(
			{
				detail::at_restore(says_restored);
				c.nine();
			},
			::testing::KilledBySignal(SIGABRT), "restored");
	}
}

TEST(Restore, EightRegistrationsAreKept)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			for (int i = 0; i < 7; i++)
				detail::at_restore(nothing);
			detail::at_restore(says_restored);
			for (int i = 0; i < 8; i++)
				detail::at_stop(nothing, nothing);
			std::exit(3);
		},
		::testing::ExitedWithCode(3), "restored");
}

}  // namespace
