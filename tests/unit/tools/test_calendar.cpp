// test_calendar.cpp: the day of the year and the leap year.
#include <gtest/gtest.h>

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
	    {.day = 40, .month = 1, .year = 1999, .want = 40},  // the day is not checked against its month
	    {.day = 0, .month = 1, .year = 1999, .want = 0},
	    {.day = 1, .month = 13, .year = 1999, .want = 366},  // the 13th entry is the year's length
	    {.day = 1, .month = 13, .year = 2000, .want = 367},
	    {.day = 15, .month = 0, .year = 2000, .want = 0},  // no month: no day of any year
	    {.day = 15, .month = 14, .year = 2000, .want = 0},
	    {.day = 15, .month = -1, .year = 2000, .want = 0},
	};
	for (const Case &k : cases)
		EXPECT_EQ(Julian(k.day, k.month, k.year), k.want)
			<< k.day << "." << k.month << "." << k.year;
}

TEST(Calendar, JulianRunningTotals)
{
	const int16_t want[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
	for (int k = 0; k < 13; k++)
		EXPECT_EQ(runsum[k], want[k]) << k;
}

}  // namespace
