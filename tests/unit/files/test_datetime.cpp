// test_datetime.cpp: INT 21h 2Ah and 2Ch: the local date and time in the registers, at fixed times set by libfaketime in a child run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

// Run by the test below in a child under libfaketime: the registers 2Ah
// and 2Ch give, bx and si as the caller set them.
const bool registers_probed = scratch::probe("Datetime.Registers", [] {
	dos::REGS in = {}, date = {}, time = {};
	in.x.bx = 0x1234;
	in.x.si = 0x5678;
	in.h.ah = 0x2A;
	dos::intdos(&in, &date);
	in.h.ah = 0x2C;
	dos::intdos(&in, &time);
	printf("[probe] %04u-%02u-%02u wd%u %02u:%02u:%02u.%02u cf%u%u bx%04x si%04x\n", unsigned(date.x.cx),
	       unsigned(date.h.dh), unsigned(date.h.dl), unsigned(date.h.al), unsigned(time.h.ch),
	       unsigned(time.h.cl), unsigned(time.h.dh), unsigned(time.h.dl), unsigned(date.x.cflag),
	       unsigned(time.x.cflag), unsigned(time.x.bx), unsigned(date.x.si));
});

// The same instant in several zones, a year's ends, a leap day, a clock
// change and a leap second (which reads as :59).
TEST(Datetime, RegistersAtFixedTimes)
{
	std::string lib = scratch::faketime_lib();
	if (lib.empty())
		GTEST_SKIP() << "libfaketime is not installed";
	struct Case {
		const char *name;
		const char *epoch;  // seconds since 1970 UTC
		const char *tz;
		const char *registers;
	} cases[] = {
		{.name = "a leap day's last second",
	     .epoch = "1709251199",
	     .tz = "UTC",
	     .registers = "2024-02-29 wd4 23:59:59.00 cf00 bx1234 si5678"},
		{.name = "the same instant east of UTC, the next day",
	     .epoch = "1709251199",
	     .tz = "Asia/Tokyo",
	     .registers = "2024-03-01 wd5 08:59:59.00 cf00 bx1234 si5678"},
		{.name = "the same instant west of UTC",
	     .epoch = "1709251199",
	     .tz = "America/New_York",
	     .registers = "2024-02-29 wd4 18:59:59.00 cf00 bx1234 si5678"},
		{.name = "a year's first second, a Saturday",
	     .epoch = "946684800",
	     .tz = "UTC",
	     .registers = "2000-01-01 wd6 00:00:00.00 cf00 bx1234 si5678"},
		{.name = "a year's last second, a Sunday",
	     .epoch = "978307199",
	     .tz = "UTC",
	     .registers = "2000-12-31 wd0 23:59:59.00 cf00 bx1234 si5678"},
		{.name = "summer time begun",
	     .epoch = "1711846800",
	     .tz = "Europe/Berlin",
	     .registers = "2024-03-31 wd0 03:00:00.00 cf00 bx1234 si5678"},
		{.name = "a leap second",
	     .epoch = "1483228826",
	     .tz = "right/UTC",
	     .registers = "2016-12-31 wd6 23:59:59.00 cf00 bx1234 si5678"},
	};
	for (const Case &k : cases) {
		if (k.tz[0] != 'U' && access(("/usr/share/zoneinfo/" + std::string(k.tz)).c_str(), R_OK) != 0) {
			ADD_FAILURE() << k.tz << ": no zone data (tzdata)";
			continue;
		}
		std::string got = scratch::run_probe("Datetime.Registers", {"LD_PRELOAD=" + lib, "FAKETIME_FMT=%s",
		                                                            std::string("FAKETIME=@") + k.epoch,
		                                                            std::string("TZ=") + k.tz});
		EXPECT_EQ(got, std::string(k.registers) + "\n") << k.name;
	}
}

// Every other function is an invalid one: carry set, ax 1, the other
// registers as they were.
TEST(Datetime, OtherFunctionsAreInvalid)
{
	for (unsigned fn : {0x00u, 0x2Bu, 0x2Du, 0x30u, 0x4Cu, 0xFFu}) {
		dos::REGS in = {}, out = {};
		in.h.ah = uint8_t(fn);
		in.h.al = 0x77;
		in.x.cx = 0x1999;
		in.x.dx = 0x0102;
		EXPECT_EQ(dos::intdos(&in, &out), 1) << fn;
		EXPECT_EQ(out.x.ax, 1) << fn;
		EXPECT_EQ(out.x.cflag, 1) << fn;
		EXPECT_EQ(out.x.cx, 0x1999) << fn;
		EXPECT_EQ(out.x.dx, 0x0102) << fn;
	}
}

}  // namespace
