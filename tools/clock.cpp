// clock.cpp: today's date and the time of day as the texts the caller log shows.
#include "tools/tools.h"

// Two decimal digits of v (the clock never gives more), then c.
static char *two_digits(char *out, unsigned v, char c)
{
	out[0] = char('0' + v / 10 % 10);
	out[1] = char('0' + v % 10);
	out[2] = c;
	return out + 3;
}

void Get_Date(char *buff, int16_t sep)
{
	dos::REGS r{};
	r.h.ah = 0x2A;
	dos::intdos(&r, &r);
	char *p = two_digits(buff, r.h.dh, char(sep & 0xFF));
	p = two_digits(p, r.h.dl, char(sep & 0xFF));
	two_digits(p, r.x.cx % 100u, '\0');
}

void Get_Time(char *buff, int16_t sep)
{
	dos::REGS r{};
	r.h.ah = 0x2C;
	dos::intdos(&r, &r);
	two_digits(two_digits(buff, r.h.ch, char(sep & 0xFF)), r.h.cl, '\0');
}
