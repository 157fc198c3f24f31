// calendar.cpp: the day of the year and the Gregorian leap year.
#include "tools/tools.h"

const int16_t runsum[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

int16_t Julian(int16_t day, int16_t month, int16_t year)
{
	// A month with no entry in runsum names no day of any year.
	if (month < 1 || month > 13)
		return 0;
	int total = day + runsum[month - 1];
	if (month > 2)
		total += Leapyear(year);
	return int16_t(total);
}

int16_t Leapyear(int16_t year)
{
	return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 1 : 0;
}
