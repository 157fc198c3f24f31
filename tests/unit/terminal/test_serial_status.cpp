// test_serial_status.cpp: the BIOS port status word built from the modem lines, the driver's counters and the queues.
#include <gtest/gtest.h>

#include "platform/terminal/codes.h"

namespace {

using dos::detail::LineSample;
using dos::detail::status_word;

// The baseline the other samples vary: compared with itself it gives 0x60B0, 0x6000 from the two
// empty flags and 0xB0 from CTS, DSR and DCD, with no change bits.
LineSample carrier_idle()
{
	LineSample s{};
	s.cts = s.dsr = s.dcd = true;
	s.thr_empty = s.tsr_empty = true;
	return s;
}

TEST(SerialStatus, WordFromTwoSamples)
{
	LineSample none{};
	LineSample all{};
	all.cts = all.dsr = all.ri = all.dcd = true;
	all.counters = true;
	all.n_cts = all.n_dsr = all.n_rng = all.n_dcd = 1;
	all.n_overrun = all.n_parity = all.n_frame = all.n_brk = 1;
	all.data_ready = all.thr_empty = all.tsr_empty = all.timeout = true;
	// Zero counts marked as counted, so each 1 in all is an event since this sample. That yields
	// the ring edge bit 0x04 although ri is still up; a rising ri without counters yields none.
	LineSample counted_none{};
	counted_none.counters = true;

	LineSample ri_on = carrier_idle();
	ri_on.ri = true;
	// Losing DCD clears 0x80 and sets its change bit 0x08, so 0x60B0 becomes 0x6038.
	LineSample dropped = carrier_idle();
	dropped.dcd = false;
	LineSample data = carrier_idle();
	data.data_ready = true;
	// A line that toggled twice between reads: same state, counters moved.
	LineSample toggled = carrier_idle();
	toggled.counters = true;
	// Even counts leave the levels equal, so only the counters can set 0x08 for DCD and 0x01 for
	// CTS: 0x60B9.
	toggled.n_dcd = 2;
	toggled.n_cts = 4;
	LineSample toggled_before = carrier_idle();
	toggled_before.counters = true;
	// Overrun adds 0x0200 and framing 0x0800, giving 0x6AB0; three framing errors still set one
	// bit.
	LineSample errors = toggled_before;
	errors.n_overrun = 1;
	errors.n_frame = 3;
	LineSample brk = toggled_before;
	brk.n_brk = 1;
	brk.n_parity = 1;

	struct Case {
		const char *name;
		LineSample now, before;
		uint16_t want;
	} cases[] = {
		{"nothing at all", none, none, 0x0000},
		{"every bit", all, counted_none, 0xFFFF},
		{"carrier, DSR, CTS, transmitter empty", carrier_idle(), carrier_idle(), 0x60B0},
		{"a byte waiting", data, carrier_idle(), 0x61B0},
		{"carrier lost since the last read", dropped, carrier_idle(), 0x6038},
		{"carrier back", carrier_idle(), dropped, 0x60B8},
		{"ring starts: no edge bit", ri_on, carrier_idle(), 0x60F0},
		{"ring stops: trailing edge", carrier_idle(), ri_on, 0x60B4},
		{"lines toggled twice, counted", toggled, toggled_before, 0x60B9},
		{"overrun and framing errors", errors, toggled_before, 0x6AB0},
		{"parity error and break", brk, toggled_before, 0x74B0},
		{"no counters: no error bits", carrier_idle(), carrier_idle(), 0x60B0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(status_word(c.now, c.before), c.want) << c.name;
}

}  // namespace
