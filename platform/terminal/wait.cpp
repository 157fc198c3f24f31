// wait.cpp: the idle wait shared by kbhit() and the port status, and the idle limit that ends it.
#include <climits>
#include <poll.h>

#include "platform/dos.h"
#include "platform/terminal/terminal.h"

namespace dos::detail {

// One BIOS timer tick: how long the wait sleeps while a pending descriptor
// needs asking again (bytes held while carrier is absent).
static constexpr int TICK_MS = 55;

// The wait set, by slot, and what the wait remembers between two calls.
static struct {
	int watched[WAIT_SLOTS] = {-1, -1, -1, -1, -1};  // the descriptor, -1 for none
	bool pending[WAIT_SLOTS];                        // input waits unread, not taken yet: left out of poll(2)
	bool ready[WAIT_SLOTS];                          // input read ahead, for the program to take: no sleep
	// Slots found idle once since input last came; the last entry stands
	// for a port outside COM1-COM4, which has no slot but is still asked.
	bool idle_once[WAIT_SLOTS + 1];
	// What the last poll(2) saw on each descriptor, until the slot's owner
	// asks: its events, 0 for none, -1 when unknown (left out, or asked).
	short seen[WAIT_SLOTS] = {-1, -1, -1, -1, -1};
	// The idle limit (set_idle_limit): how long the wait may go without
	// input, -1 while there is none; and when input last came.
	long limit_ms = -1;
	long last_input_ms;
} waits;

// Milliseconds left before the idle limit; -1 without one, 0 once it passed.
static long limit_left()
{
	if (waits.limit_ms < 0)
		return -1;
	long left = waits.last_input_ms + waits.limit_ms - now_ms();
	return left > 0 ? left : 0;
}

// The poll(2) time-out: the tick when a slot is pending, the time left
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
	waits.watched[slot] = fd;
	waits.pending[slot] = false;
	waits.ready[slot] = false;
}

void wait_pending(int slot, bool p)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		waits.pending[slot] = p;
}

void wait_ready(int slot, bool r)
{
	if (slot >= 0 && slot < WAIT_SLOTS)
		waits.ready[slot] = r;
}

static void forget_idle_calls()
{
	for (bool &once : waits.idle_once)
		once = false;
}

void wait_input_came()
{
	forget_idle_calls();
	if (waits.limit_ms >= 0)
		waits.last_input_ms = now_ms();
}

bool wait_nothing_left()
{
	for (int fd : waits.watched)
		if (fd >= 0)
			return false;
	return true;
}

bool idle_sleeps(int slot)
{
	return waits.idle_once[slot >= 0 && slot < WAIT_SLOTS ? slot : WAIT_SLOTS];
}

int idle(int slot)
{
	bool ours = slot >= 0 && slot < WAIT_SLOTS;
	// The first idle call for a slot since input came: the program's turn
	// (kbhit(), then the port status, which may open the port) is not
	// over, and every descriptor it polls may not be in the wait set yet.
	bool &before = waits.idle_once[ours ? slot : WAIT_SLOTS];
	if (!before) {
		before = true;
		return -1;
	}
	struct pollfd fds[WAIT_SLOTS];
	int slot_of[WAIT_SLOTS];
	nfds_t n = 0;
	bool tick = false;
	for (int i = 0; i < WAIT_SLOTS; i++) {
		if (waits.watched[i] < 0)
			continue;
		if (waits.ready[i])
			return -1;  // input is in already, for the program to take
		if (waits.pending[i]) {
			tick = true;  // left out: its descriptor would wake the wait at once
			continue;
		}
		fds[n] = {waits.watched[i], POLLIN, 0};
		slot_of[n++] = i;
	}
	// With nothing to wait on, nothing can arrive: kbhit() says so.
	if (n == 0 && !tick)
		return -1;
	// Past the idle limit the program is to stop waiting, not sleep again.
	if (limit_left() == 0)
		return -1;
	int r = ::poll(fds, n, wait_ms(tick));
	forget_idle_calls();
	for (short &e : waits.seen)
		e = -1;
	// An interrupted or failed poll(2) ends the wait early: the caller asks
	// its descriptor again.
	if (r < 0)
		return 1;
	for (nfds_t k = 0; k < n; k++)
		waits.seen[slot_of[k]] = fds[k].revents;
	return ours && (waits.seen[slot] > 0 || (r == 0 && waits.pending[slot]));
}

short wait_seen(int slot)
{
	if (slot < 0 || slot >= WAIT_SLOTS)
		return -1;
	short e = waits.seen[slot];
	waits.seen[slot] = -1;
	return e;
}

}  // namespace dos::detail

namespace dos {

void set_idle_limit(long seconds)
{
	detail::waits.limit_ms = seconds > 0 && seconds <= IDLE_LIMIT_MAX ? seconds * 1000 : -1;
	detail::waits.last_input_ms = detail::now_ms();
}

bool idle_over()
{
	return detail::limit_left() == 0;
}

}  // namespace dos
