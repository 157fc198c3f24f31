// monotonic.cpp: the monotonic millisecond clock every bounded wait of the terminal half counts on.
#include <ctime>

#include "platform/terminal/terminal.h"

namespace dos::detail {

long now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace dos::detail
