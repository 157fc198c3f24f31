// fuzz_door.cpp: the door's option scanner and reply reader on arbitrary arguments, keys and port bytes.
//
// The door's module is linked in without the terminal half of the
// platform: the keyboard, the console and the BIOS serial services are test
// doubles here, fed from the input instead of a terminal and a UART.
// Input: one byte of argument count (1 to 8), that many NUL-terminated
// arguments (the first is the password), then events of two bytes each: a
// tag (bit 0 set: a local key, clear: a byte from the caller) and the byte.
// When the events run out the keyboard gives a carriage return, so every
// dialogue ends.
#include <fcntl.h>

#include "guardix/guardix.h"
#include "tests/fuzz/fuzz.h"

namespace {

struct Event {
	bool key;
	uint8_t byte;
};

std::vector<Event> events;
size_t next_event;
std::string port_out, console_out;
bool bad_port_index;
// Set while only the keyboard is read (read_echo_line): the caller's bytes
// are then no one's, and go by.
bool keys_only;

// Port bytes are never read in local mode: the double lets them go by, so
// that the keys behind them still come.
void skip_unread_port_bytes()
{
	if (local_mode == 1 || keys_only)
		while (next_event < events.size() && !events[next_event].key)
			next_event++;
}

}  // namespace

namespace dos {

int kbhit()
{
	skip_unread_port_bytes();
	return next_event >= events.size() || events[next_event].key;
}

int getch()
{
	skip_unread_port_bytes();
	if (next_event >= events.size())
		return 13;  // ^M: the events ran out
	FUZZ_CHECK(events[next_event].key, "a key read while none waits");
	return events[next_event++].byte;
}

int getche()
{
	int c = getch();
	putch(c);
	return c;
}

int putch(int c)
{
	console_out += char(c);
	return c;
}

void gotoxy(int, int) {}

int wherey()
{
	return 1;
}

// INT 14h: carrier always present; data ready while a caller's byte is next.
int int86(int intno, REGS *in, REGS *out)
{
	FUZZ_CHECK(intno == 0x14, "INT %02xh", intno);
	if (in->x.dx != uint16_t(com_port))
		bad_port_index = true;
	uint8_t service = in->h.ah;
	bool data = next_event < events.size() && !events[next_event].key;
	switch (service) {
	case 1:
		port_out += char(in->h.al);
		out->h.ah = 0x60;
		break;
	case 2:
		FUZZ_CHECK(data, "a port byte read while none waits");
		out->h.al = events[next_event++].byte;
		out->h.ah = 0x60;
		break;
	case 3:
		out->h.al = 0xB0;  // carrier, DSR, CTS
		out->h.ah = uint8_t(0x60 | (data ? 0x01 : 0));
		break;
	default:
		FUZZ_CHECK(false, "serial service %d", service);
	}
	return out->x.ax;
}

}  // namespace dos

// The 16-bit decimal conversion, as a DOS runtime does it.
static int16_t atoi16(const char *s)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool neg = *s == '-';
	if (*s == '+' || *s == '-')
		s++;
	uint32_t v = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		v = v * 10 + uint32_t(*s - '0');
	return int16_t(uint16_t(neg ? 0u - v : v));
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	// The door's texts go to standard output; the fuzzer's own go to stderr.
	int null = open("/dev/null", O_WRONLY);
	dup2(null, 1);
	close(null);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	int count = in.byte() % 8 + 1;
	std::vector<std::string> args;
	for (int i = 0; i < count; i++)
		args.push_back(in.text());
	events.clear();
	while (in.left() >= 2) {
		uint8_t tag = in.byte();
		events.push_back({bool(tag & 1), in.byte()});
	}
	next_event = 0;
	port_out.clear();
	console_out.clear();
	bad_port_index = false;
	keys_only = false;

	// The argument texts end to end, as the system lays them out, in a
	// block of exactly their size.
	size_t total = sizeof "GUARDIX";
	for (const std::string &a : args)
		total += a.size() + 1;
	char *block = static_cast<char *>(malloc(total));
	std::vector<char *> argv;
	char *at = block;
	memcpy(at, "GUARDIX", sizeof "GUARDIX");
	argv.push_back(at);
	at += sizeof "GUARDIX";
	for (const std::string &a : args) {
		memcpy(at, a.c_str(), a.size() + 1);
		argv.push_back(at);
		at += a.size() + 1;
	}
	argv.push_back(nullptr);
	int argc = count + 1;

	com_port = local_mode = debug_mode = 0;
	parse_options(argc, argv.data());
	int16_t want_port = 0, want_mode = 0, want_debug = 0;
	for (const std::string &a : args) {
		std::string copy = a.substr(0, 79);
		if (copy.compare(0, 3, "/C:") == 0)
			want_port = int16_t(atoi16(copy.c_str() + 3) - 1);
		if (copy.compare(0, 3, "/M:") == 0)
			want_mode = atoi16(copy.c_str() + 3);
		if (copy.compare(0, 5, "DEBUG") == 0)
			want_debug = 1;
	}
	FUZZ_CHECK(com_port == want_port && local_mode == want_mode && debug_mode == want_debug,
	           "options %d %d %d, want %d %d %d", com_port, local_mode, debug_mode, want_port,
	           want_mode, want_debug);

	char expected[80];
	strncpy(expected, argv[1], sizeof expected - 1);
	expected[sizeof expected - 1] = 0;
	hide_password(argc, argv.data());
	FUZZ_CHECK(args[0].empty() || strspn(argv[1], "*") == strlen(argv[1]),
	           "the password still shows: \"%s\"", argv[1]);
	for (int i = 1; i < count; i++)
		FUZZ_CHECK(args[i] == argv[i + 1], "argument %d changed to \"%s\"", i + 1, argv[i + 1]);

	// In the diagnostic mode the first idle poll ends the door with its
	// report (exit code 0 by design); the dialogue is left to the e2e tests.
	if (debug_mode == 1 && local_mode != 1) {
		free(block);
		return 0;
	}

	// What the reader must store and echo, from the events in the order the
	// doubles deliver them.
	std::string reply, to_caller, to_screen;
	bool online = local_mode == 0;
	if (debug_mode != 1)
		to_caller = "\n\r\n\rPlease input password: ";
	for (size_t i = 0;; i++) {
		bool key;
		uint8_t c;
		if (i < events.size()) {
			key = events[i].key;
			c = events[i].byte;
			if (!key && local_mode == 1)
				continue;
		} else {
			key = true;
			c = 13;
		}
		if (!key)
			c &= 0x7F;
		if (c == 8) {
			if (!reply.empty()) {
				reply.pop_back();
				to_caller += "\b \b";
				to_screen += "\b\b";
			}
		} else if (c == 13) {
			to_caller += "\n\r";
			break;
		} else if (c == ' ') {
			to_caller += " ";
		} else {
			reply += char(c);
			to_caller += "*";
			to_screen += "*";
			if (reply.size() == 11)
				break;
		}
	}
	to_caller += "\n\r";
	if (!online)
		to_caller.clear();

	char *got = static_cast<char *>(malloc(12));
	memset(got, 0xA5, 12);
	int16_t differ = ask_password(got, expected);
	size_t len = strnlen(got, 12);
	FUZZ_CHECK(len <= 11, "the reply is not terminated inside its 12 bytes");
	FUZZ_CHECK(std::string(got, len) == reply.substr(0, reply.find('\0')), "reply differs");
	FUZZ_CHECK((differ == 0) == (strcmp(got, args[0].substr(0, 79).c_str()) == 0),
	           "result %d for reply \"%s\"", differ, got);
	FUZZ_CHECK(differ == 0 || differ == 1, "result %d", differ);
	FUZZ_CHECK(port_out == to_caller, "the caller saw %zu bytes, want %zu", port_out.size(),
	           to_caller.size());
	FUZZ_CHECK(console_out == to_screen, "the screen got %zu echoes, want %zu", console_out.size(),
	           to_screen.size());
	FUZZ_CHECK(!bad_port_index, "a serial call for another port than com_port");

	// The key reader over a buffer holding a text: at most its length plus
	// one keys, stored from the start, no terminator added.
	std::string held = args.size() > 1 ? args[1] : "";
	char *buf = static_cast<char *>(malloc(held.size() + 1));
	memcpy(buf, held.c_str(), held.size() + 1);
	keys_only = true;
	size_t before = next_event;
	int16_t last = read_echo_line(buf);
	keys_only = false;
	// Keys taken from the events; a carriage return after their end takes none.
	size_t took = 0;
	for (size_t i = before; i < next_event; i++)
		took += events[i].key;
	FUZZ_CHECK(took <= held.size() + 1, "read %zu keys for a text of %zu", took, held.size());
	FUZZ_CHECK(last == 13 || took == held.size() + 1, "stopped early on %d", last);
	free(buf);
	free(got);
	free(block);
	return 0;
}
