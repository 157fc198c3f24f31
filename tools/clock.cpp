// clock.cpp: today's date and the time of day as the texts the caller log shows.
#include <cstdio>

#include "tools/tools.h"

void Get_Date(char *buff, int16_t sep)
{
	dos::REGS r{};
	r.h.ah = 0x2A;
	dos::intdos(&r, &r);
	// Each field is two digits; the clock never gives more.
	snprintf(buff, 9, "%02u%c%02u%c%02u", r.h.dh % 100u, char(sep & 0xFF), r.h.dl % 100u,
	         char(sep & 0xFF), r.x.cx % 100u);
}

void Get_Time(char *buff, int16_t sep)
{
	dos::REGS r{};
	r.h.ah = 0x2C;
	dos::intdos(&r, &r);
	snprintf(buff, 6, "%02u%c%02u", r.h.ch % 100u, char(sep & 0xFF), r.h.cl % 100u);
}
