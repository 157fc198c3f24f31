// datetime.cpp: the DOS date and time functions of INT 21h, from the local time.
#include <ctime>

#include "platform/dos.h"

namespace dos {

int intdos(REGS *in, REGS *out)
{
	uint8_t fn = in->h.ah;
	time_t now = time(nullptr);
	struct tm tm;
	REGS r = *in;
	r.x.cflag = 0;
	if ((fn == 0x2A || fn == 0x2C) && localtime_r(&now, &tm) != nullptr) {
		if (fn == 0x2A) {
			r.x.cx = uint16_t(tm.tm_year + 1900);
			r.h.dh = uint8_t(tm.tm_mon + 1);
			r.h.dl = uint8_t(tm.tm_mday);
			r.h.al = uint8_t(tm.tm_wday);
		} else {
			r.h.ch = uint8_t(tm.tm_hour);
			r.h.cl = uint8_t(tm.tm_min);
			r.h.dh = uint8_t(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // a leap second reads as :59
			r.h.dl = 0;
		}
	} else {
		r.x.ax = 1;  // invalid function
		r.x.cflag = 1;
	}
	*out = r;
	return out->x.ax;
}

}  // namespace dos
