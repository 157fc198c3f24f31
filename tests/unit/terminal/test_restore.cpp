// test_restore.cpp: a registration that cannot be kept ends the program loudly, the restores registered before it run first.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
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
		{.name = "at_restore",
	     .nine =
	         [] {
				 for (int i = 0; i < 9; i++)
					 detail::at_restore(nothing);
			 }},
		{.name = "at_stop",
	     .nine =
	         [] {
				 for (int i = 0; i < 9; i++)
					 detail::at_stop(nothing, nothing);
			 }},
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

void on_xfsz(int) {}
void on_xfsz_info(int, siginfo_t *, void *) {}

// The first registration puts the file half's SIGXFSZ policy in force: the
// default action (which would end the program halfway through a write) is
// ignored; a handler the program installed stays as installed, flags and
// all.
TEST(Restore, TheFirstRegistrationIgnoresSigxfszUnlessTheProgramHandlesIt)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	struct Case {
		const char *name;
		void (*handler)(int) = nullptr;
		void (*info)(int, siginfo_t *, void *) = nullptr;
		void (*expected)(int);  // the handler after; SIG_ERR: the info handler
	} cases[] = {
		{.name = "the default", .handler = SIG_DFL, .expected = SIG_IGN},
		{.name = "ignored by the starter", .handler = SIG_IGN, .expected = SIG_IGN},
		{.name = "the program's handler", .handler = on_xfsz, .expected = on_xfsz},
		{.name = "the program's SA_SIGINFO handler", .info = on_xfsz_info, .expected = SIG_ERR},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(
			{
				struct sigaction sa = {};
				if (c.info) {
					sa.sa_sigaction = c.info;
					sa.sa_flags = SA_SIGINFO;
				} else {
					sa.sa_handler = c.handler;
				}
				sigaction(SIGXFSZ, &sa, nullptr);
				detail::at_restore(nothing);
				struct sigaction now = {};
				sigaction(SIGXFSZ, nullptr, &now);
				bool kept = c.info ? (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == c.info
			                       : !(now.sa_flags & SA_SIGINFO) && now.sa_handler == c.expected;
				std::exit(kept ? 0 : 1);
			},
			::testing::ExitedWithCode(0), "");
	}
}

}  // namespace
