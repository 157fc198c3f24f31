// test_calendar.cpp: the day of the year and the leap year.
#include <gtest/gtest.h>

#include "tools/tools.h"

namespace {

TEST(Calendar, LeapyearGregorianRule)
{
	struct Case {
		int16_t year, leap;
	} cases[] = {{1900, 0}, {2000, 1}, {1996, 1}, {1999, 0}, {2100, 0}, {2400, 1}, {0, 1}, {-4, 1}};
	for (const Case &k : cases)
		EXPECT_EQ(Leapyear(k.year), k.leap) << k.year;
}

TEST(Calendar, JulianDayOfTheYear)
{
	struct Case {
		int16_t day, month, year, want;
	} cases[] = {
		{1, 1, 1999, 1},
		{31, 12, 1999, 365},
		{31, 12, 2000, 366},
		{29, 2, 2000, 60},   // February takes no leap day of its own
		{1, 3, 2000, 61},
		{1, 3, 1900, 60},
		{1, 3, 1996, 61},
		{40, 1, 1999, 40},   // the day is not checked against its month
		{0, 1, 1999, 0},
		{1, 13, 1999, 366},  // the 13th entry is the year's length
		{1, 13, 2000, 367},
		{15, 0, 2000, 0},    // no month: no day of any year
		{15, 14, 2000, 0},
		{15, -1, 2000, 0},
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
