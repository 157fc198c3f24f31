// telnet.cpp: the caller's data out of a raw telnet stream, and 0xFF doubled on the way back; the host owns every negotiation.
#include "platform/terminal/codes.h"

namespace dos::detail {

enum : uint8_t {
	IN_DATA = 0,
	AFTER_IAC,   // IAC seen: a command byte follows
	IN_OPTION,   // WILL, WONT, DO or DONT seen: the option byte follows
	IN_SUB,      // inside IAC SB ... IAC SE
	IN_SUB_IAC,  // an IAC inside the subnegotiation
};

enum : uint8_t {
	SE = 0xF0,
	SB = 0xFA,
	WILL = 0xFB,
	DONT = 0xFE,
	IAC = 0xFF,
};

static constexpr uint8_t NUL = 0x00;
static constexpr uint8_t LF = 0x0A;
static constexpr uint8_t CR = 0x0D;

// A data byte of the stream: a CR stands alone for the caller, the LF or
// NUL that pairs with it is no character of theirs.
static size_t data(Telnet &t, uint8_t c, uint8_t *out)
{
	bool paired = t.after_cr && (c == LF || c == NUL);
	t.after_cr = c == CR;
	if (paired || c == NUL)
		return 0;
	*out = c;
	return 1;
}

// After IAC: a doubled IAC is data, the negotiations take one option byte,
// SB opens a subnegotiation, and any other command (NOP, GA, AYT, a lone
// SE, ...) is dropped whole.
static uint8_t command(uint8_t c)
{
	if (c >= WILL && c <= DONT)
		return IN_OPTION;
	if (c == SB)
		return IN_SUB;
	return IN_DATA;
}

size_t telnet_decode(Telnet &t, const uint8_t *in, size_t n, uint8_t *out)
{
	size_t got = 0;
	for (size_t i = 0; i < n; i++) {
		uint8_t c = in[i];
		switch (t.state) {
		case IN_DATA:
			if (c == IAC)
				t.state = AFTER_IAC;
			else
				got += data(t, c, out + got);
			break;
		case AFTER_IAC:
			if (c == IAC) {
				t.state = IN_DATA;
				got += data(t, c, out + got);
			} else {
				t.state = command(c);
			}
			break;
		case IN_OPTION:
			t.state = IN_DATA;
			break;
		case IN_SUB:
			if (c == IAC)
				t.state = IN_SUB_IAC;
			break;
		case IN_SUB_IAC:
			// IAC IAC stays inside; IAC SE ends it. A client that breaks off
			// with another command loses only the subnegotiation: the
			// command is taken as such, so no later data is swallowed.
			if (c == IAC)
				t.state = IN_SUB;
			else if (c == SE)
				t.state = IN_DATA;
			else
				t.state = command(c);
			break;
		default:
			t.state = IN_DATA;
			break;
		}
	}
	return got;
}

size_t telnet_next(Telnet &t, const uint8_t *in, size_t n, uint8_t *c, bool *got)
{
	*got = false;
	size_t i = 0;
	while (i < n && !*got)
		*got = telnet_decode(t, in + i++, 1, c) == 1;
	// An Enter is CR LF or CR NUL on the wire: one key, taken whole when
	// its second byte came with it, so the next program never finds half
	// of it.
	if (*got && *c == CR && i < n && t.state == IN_DATA && (in[i] == LF || in[i] == NUL)) {
		uint8_t none;
		telnet_decode(t, in + i++, 1, &none);
	}
	return i;
}

size_t telnet_encode(uint8_t c, uint8_t out[2])
{
	out[0] = c;
	if (c != IAC)
		return 1;
	out[1] = IAC;
	return 2;
}

}  // namespace dos::detail
