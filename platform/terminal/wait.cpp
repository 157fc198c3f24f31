// wait.cpp: the idle wait shared by kbhit() and the port status, and the idle limit that ends it.
#include <climits>
#include <poll.h>

#include "platform/dos.h"
#include "platform/terminal/terminal.h"

namespace dos::detail {

// One BIOS timer tick: how long the wait sleeps while a pending condition
// needs another look (bytes held while carrier is absent).
static constexpr int TICK_MS = 55;

static int watched[WAIT_SLOTS] = {-1, -1, -1, -1, -1};
static bool pending[WAIT_SLOTS];
static bool ready[WAIT_SLOTS];
// Sources found idle since input last came, by slot; the last entry stands
// for a port outside COM1-COM4, which is no slot but still one source.
static bool looked[WAIT_SLOTS + 1];
// What the last wait saw on each slot, until the slot's owner asks: its
// poll() events, 0 for none, -1 when unknown (left out, or asked already).
static short seen[WAIT_SLOTS] = {-1, -1, -1, -1, -1};

// The idle limit (set_idle_limit): how long the wait may go without input,
// and when input last came; limit_ms -1 while there is none.
static struct {
	long limit_ms = -1;
	long last_input_ms;
} idle_limit;

// Milliseconds left before the idle limit; -1 without one, 0 once it passed.
static long limit_left()
{
	if (idle_limit.limit_ms < 0)
		return -1;
	long left = idle_limit.last_input_ms + idle_limit.limit_ms - now_ms();
	return left > 0 ? left : 0;
}

// The poll() time-out: the tick when a slot is pending, the time left
// before the idle limit, whichever comes first; -1 (none) without either.
static int wait_ms(bool tick)
{
	long left = limit_left();
	if (tick && (left < 0 || left > TICK_MS))
		return TICK_MS;
	return left > INT_MAX ? INT_MAX : int(left);
}

void wait_watch(int slot, int fd)
{
	if (slot < 0 || slot >= WAIT_SLOTS)
		return;
	watched[slot] = fd;
	pending[slot] = false;
	ready[slot] = false;
}

void wait_pending(int slot, bool p)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		pending[slot] = p;
}

void wait_ready(int slot, bool r)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		ready[slot] = r;
}

static void not_looked()
{
	for (bool &l : looked)
		l = false;
}

void busy()
{
	not_looked();
	if (idle_limit.limit_ms >= 0)
		idle_limit.last_input_ms = now_ms();
}

bool wait_nothing_left()
{
	for (int fd : watched)
		if (fd >= 0)
			return false;
	return true;
}

bool idle_sleeps(int slot)
{
	return looked[slot >= 0 && slot < WAIT_SLOTS ? slot : WAIT_SLOTS];
}

int idle(int slot)
{
	bool ours = slot >= 0 && slot < WAIT_SLOTS;
	// The first idle look at a source since input came: the program's turn
	// (the key test, then the port status, which may open the port) is not
	// over, and every source it polls may not be in the wait set yet.
	bool &before = looked[ours ? slot : WAIT_SLOTS];
	if (!before) {
		before = true;
		return -1;
	}
	struct pollfd fds[WAIT_SLOTS];
	int slot_of[WAIT_SLOTS];
	nfds_t n = 0;
	bool tick = false;
	for (int i = 0; i < WAIT_SLOTS; i++) {
		if (watched[i] < 0)
			continue;
		if (ready[i])
			return -1;  // input is in already, for the program to take
		if (pending[i]) {
			tick = true;  // left out: its descriptor would wake the wait at once
			continue;
		}
		fds[n] = {watched[i], POLLIN, 0};
		slot_of[n++] = i;
	}
	// With nothing to wait on, nothing can arrive: the key test says so.
	if (n == 0 && !tick)
		return -1;
	// Past the idle limit the program is to stop waiting, not sleep again.
	if (limit_left() == 0)
		return -1;
	int r = ::poll(fds, n, wait_ms(tick));
	not_looked();
	for (short &e : seen)
		e = -1;
	// An interrupted or failed poll ends the wait early: look again.
	if (r < 0)
		return 1;
	for (nfds_t k = 0; k < n; k++)
		seen[slot_of[k]] = fds[k].revents;
	return ours && (seen[slot] > 0 || (r == 0 && pending[slot]));
}

short wait_seen(int slot)
{
	if (slot < 0 || slot >= WAIT_SLOTS)
		return -1;
	short e = seen[slot];
	seen[slot] = -1;
	return e;
}

}  // namespace dos::detail

namespace dos {

void set_idle_limit(long seconds)
{
	detail::idle_limit.limit_ms = seconds > 0 && seconds <= IDLE_LIMIT_MAX ? seconds * 1000 : -1;
	detail::idle_limit.last_input_ms = detail::now_ms();
}

bool idle_over()
{
	return detail::limit_left() == 0;
}

}  // namespace dos
