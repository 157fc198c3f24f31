// comio.cpp: characters and texts to the caller through INT 14h, the local copy on standard output, the port status report, the sysop's messages on standard error.
#include <cstdarg>

#include "guardix.h"

Door door;

static constexpr int BIOS_SERIAL = 0x14;

enum : uint8_t {
	SEND_CHAR = 1,
	RECEIVE_CHAR = 2,
	PORT_STATUS = 3,
};

enum : uint16_t {
	CARRIER = 0x0080,     // modem status: receive line signal detected
	DATA_READY = 0x0100,  // line status: a character has arrived
};

// One message per bit of the status word, bit 0 first.
static const char *const status_messages[16] = {
	"\nModem status - Change in Clear to send",
	"\nModem status - Change in Data Set Ready (DSR) status",
	"\nModem status - Trailing edge ring indicator",
	"\nModem status - Change in receive line signal",
	"\nModem status - Clear to Send",
	"\nModem status - Data Set Ready (DSR)",
	"\nModem status - Ring Indicator (RI)",
	"\nModem status - Receive line signal detected",
	"\n Port status - Data ready",
	"\n Port status - Overrun error",
	"\n Port Status - Parity error",
	"\n Port Status - Framing error",
	"\n Port Status - Break detected",
	"\n Port Status - Transmit holding register (THR) empty",
	"\n Port Status - Transmit shift register (TSR) empty",
	"\n Port Status - Timeout",
};

void com_putc(int16_t c)
{
	if (door.local_mode != 0)
		return;
	door.regs.h.ah = SEND_CHAR;
	door.regs.h.al = uint8_t(c);
	door.regs.x.dx = uint16_t(door.com_port);
	dos::int86(BIOS_SERIAL, &door.regs, &door.regs);  // a time-out loses the character
	// The port opened at its first use: a signal's log line names the
	// caller from now on.
	if (!door.opened) {
		door.opened = true;
		if (door.debug_mode != 1)
			arm_signal_line();
	}
}

// The caller's line is taken as 7-bit: the top bit (parity, on many a
// modem line) is dropped, so 0xC1 reads as 'A'.
int16_t com_getc()
{
	door.regs.h.ah = RECEIVE_CHAR;
	door.regs.x.dx = uint16_t(door.com_port);
	dos::int86(BIOS_SERIAL, &door.regs, &door.regs);
	return int16_t(door.regs.h.al & 0x7F);
}

void com_puts(const char *s)
{
	for (; *s; s++)
		com_putc(int16_t((unsigned char)*s));
}

void say(const char *s)
{
	if (door.local_mode == 0)
		com_puts(s);
	dos::printf("%s", s);
}

void new_lines(int16_t n)
{
	for (int16_t i = 0; i < n; i++) {
		com_putc('\n');
		com_putc('\r');
		dos::printf("\n");
	}
}

void warnx(const char *fmt, ...)
{
	char text[4096];
	va_list ap;
	va_start(ap, fmt);
	dos::vformat(text, sizeof text, fmt, ap);
	va_end(ap);
	dos::eprintf("guardix: %s\n", text);
}

// Why the port could not be opened, on standard error before the report,
// so the sysop sees which port, what stands behind it and why.
static void report_failure()
{
	const char *failure = dos::com_failure(door.com_port);
	if (failure == nullptr)
		return;
	// The host's values as they may show on a line of their own.
	char why[160 * 4], value[256 * 4];
	dos::visible(failure, why, sizeof why);
	if (door.com_port < 0 || door.com_port > 3) {
		warnx("/C:%d names no port: %s", door.com_port + 1, why);
		return;
	}
	char var[] = "DOS_COM1";
	var[7] = char('1' + door.com_port);
	const char *set = dos::getenv(var);
	dos::visible(set, value, sizeof value);
	if (set != nullptr && set[0] != 0)
		warnx("COM%d (%s=%s) could not be opened: %s", door.com_port + 1, var, value, why);
	else
		warnx("COM%d (/dev/ttyS%d, %s unset) could not be opened: %s", door.com_port + 1, door.com_port, var,
		      why);
}

int16_t port_ready()
{
	if (door.local_mode == 1)
		return 0;
	dos::REGS r = {};
	r.h.ah = PORT_STATUS;
	r.x.dx = uint16_t(door.com_port);
	dos::int86(BIOS_SERIAL, &r, &r);
	uint16_t word = r.x.ax;
	if (door.debug_mode == 1) {
		report_failure();
		dos::gotoxy(1, dos::wherey());
		dos::printf("Modem status: 0x%x      Port status: 0x%x\n", unsigned(r.h.al), unsigned(r.h.ah));
		show_port_status(word);
		dos::exit(0);
	}
	if (!(word & CARRIER))
		return 0;
	return int16_t(word & DATA_READY);
}

void show_port_status(uint16_t word)
{
	for (int bit = 0; bit < 16; bit++)
		if (word & (1u << bit))
			dos::printf("%s", status_messages[bit]);
	dos::printf("\n\n");
}
