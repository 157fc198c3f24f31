// test_calendar.cpp: the day of the year and the leap year.
#include <gtest/gtest.h>

#include <chrono>

#include "tools/tools.h"

namespace {

TEST(Calendar, LeapyearGregorianRule)
{
	struct Case {
		int16_t year, leap;
	} cases[] = {{.year = 1900, .leap = 0}, {.year = 2000, .leap = 1}, {.year = 1996, .leap = 1},
	             {.year = 1999, .leap = 0}, {.year = 2100, .leap = 0}, {.year = 2400, .leap = 1},
	             {.year = 0, .leap = 1},    {.year = -4, .leap = 1}};
	for (const Case &k : cases)
		EXPECT_EQ(Leapyear(k.year), k.leap) << k.year;
}

TEST(Calendar, JulianDayOfTheYear)
{
	struct Case {
		int16_t day, month, year, want;
	} cases[] = {
		{.day = 1, .month = 1, .year = 1999, .want = 1},
		{.day = 31, .month = 12, .year = 1999, .want = 365},
		{.day = 31, .month = 12, .year = 2000, .want = 366},
		{.day = 29, .month = 2, .year = 2000, .want = 60},  // February takes no leap day of its own
		{.day = 1, .month = 3, .year = 2000, .want = 61},
		{.day = 1, .month = 3, .year = 1900, .want = 60},
		{.day = 1, .month = 3, .year = 1996, .want = 61},
		{.day = 31, .month = 12, .year = 2023, .want = 365},
		{.day = 1, .month = 3, .year = 2024, .want = 61},
		{.day = 31, .month = 12, .year = 2024, .want = 366},
		{.day = 1, .month = 3, .year = 2100, .want = 60},
		{.day = 40, .month = 1, .year = 1999, .want = 40},  // the day is not checked against its month
		{.day = 0, .month = 1, .year = 1999, .want = 0},
		{.day = 1, .month = 13, .year = 1999, .want = 366},  // the 13th entry is the year's length
		{.day = 1, .month = 13, .year = 2000, .want = 367},
		{.day = 15, .month = 0, .year = 2000, .want = 0},  // no month: no day of any year
		{.day = 15, .month = 14, .year = 2000, .want = 0},
		{.day = 15, .month = -1, .year = 2000, .want = 0},
	};
	for (const Case &k : cases)
		EXPECT_EQ(Julian(k.day, k.month, k.year), k.want) << k.day << "." << k.month << "." << k.year;
}

// The running totals are the days of a common year before each month's
// first, as the standard library's calendar counts them from 1 Jan 2023; and
// every day of years of each kind (common, leap by 4, common by 100, leap by
// 400) has the number that calendar gives it. Fixed dates, never the clock.
TEST(Calendar, JulianRunningTotals)
{
	struct Case {
		int16_t month;
		int16_t runsum;  // days before the first of the month, in a common year
	} cases[] = {
		{.month = 1, .runsum = 0},    {.month = 2, .runsum = 31},   {.month = 3, .runsum = 59},
		{.month = 4, .runsum = 90},   {.month = 5, .runsum = 120},  {.month = 6, .runsum = 151},
		{.month = 7, .runsum = 181},  {.month = 8, .runsum = 212},  {.month = 9, .runsum = 243},
		{.month = 10, .runsum = 273}, {.month = 11, .runsum = 304}, {.month = 12, .runsum = 334},
		{.month = 13, .runsum = 365},
	};
	using namespace std::chrono;
	for (const Case &k : cases) {
		EXPECT_EQ(runsum[k.month - 1], k.runsum) << k.month;
		// The days of 2023, a common year, before the month's first (the
		// 13th: 1 Jan 2024).
		sys_days first = year_month_day(year(2023) / January / day(1)) + months(k.month - 1);
		EXPECT_EQ((first - sys_days(year(2023) / January / day(1))).count(), k.runsum) << k.month;
	}
	for (int y : {1900, 1996, 2000, 2023, 2024, 2100}) {
		sys_days jan1 = year(y) / January / day(1);
		for (sys_days d = jan1; d < sys_days(year(y + 1) / January / day(1)); d += days(1)) {
			year_month_day ymd(d);
			int16_t want = int16_t((d - jan1).count() + 1);
			ASSERT_EQ(Julian(int16_t(unsigned(ymd.day())), int16_t(unsigned(ymd.month())), int16_t(y)), want)
				<< unsigned(ymd.day()) << "." << unsigned(ymd.month()) << "." << y;
		}
		EXPECT_EQ(Leapyear(int16_t(y)), year(y).is_leap() ? 1 : 0) << y;
	}
}

}  // namespace
