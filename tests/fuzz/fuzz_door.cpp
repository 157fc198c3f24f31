// fuzz_door.cpp: the door's option scanner and reply reader on arbitrary arguments, keys and port bytes.
//
// The door's module is linked in without the terminal half of the
// platform: the keyboard, the console and the BIOS serial services are test
// doubles here, fed from the input instead of a terminal and a UART.
// Input: one byte of argument count (1 to 8, in bits 0-2), that many
// NUL-terminated arguments (the first is the password), then events of two
// bytes each: a tag (bit 0 set: a local key, clear: a byte from the caller)
// and the byte. When the events run out the keyboard gives a carriage
// return, so every dialogue ends; with bit 3 of the first byte set the
// caller has hung up and the keyboard has ended there instead, and the
// reply must end unfinished, as a failure.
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
// Nothing can arrive once the events have run out.
bool all_gone;
// Set while only the keyboard is read (read_echo_line): the caller's bytes
// are then no one's, and go by.
bool keys_only;

// Port bytes are never read in local mode: the double lets them go by, so
// that the keys behind them still come.
void skip_unread_port_bytes()
{
	if (door.local_mode == 1 || keys_only)
		while (next_event < events.size() && !events[next_event].key)
			next_event++;
}

}  // namespace

namespace dos {

int kbhit()
{
	skip_unread_port_bytes();
	if (next_event >= events.size())
		return all_gone ? -1 : 1;
	return events[next_event].key;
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

// The port always opens here.
const char *com_failure(int)
{
	return nullptr;
}

// The port here is no socket: no caller's address.
int com_peer(int, char *, int)
{
	return -1;
}

// No signal ends a run here: the line a signal would log goes nowhere.
void audit_at_signal(const char *, int, const char *, const char *) {}

// No idle limit here: the events decide when the reply ends.
bool idle_over()
{
	return false;
}

int wherey()
{
	return 1;
}

// INT 14h: carrier always present; data ready while a caller's byte is next.
int int86(int intno, REGS *in, REGS *out)
{
	FUZZ_CHECK(intno == 0x14, "INT %02xh", intno);
	if (in->x.dx != uint16_t(door.com_port))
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

// The argument texts end to end, as the system lays them out, in a block of
// exactly their size (freed by the caller), the program's name first.
static char *lay_out(const std::vector<std::string> &args, std::vector<char *> &argv)
{
	size_t total = sizeof "GUARDIX";
	for (const std::string &a : args)
		total += a.size() + 1;
	char *block = static_cast<char *>(malloc(total));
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
	return block;
}

// The option scanner against a model of it, every argument examined.
static void check_options(const std::vector<std::string> &args, std::vector<char *> &argv)
{
	door.com_port = door.local_mode = door.debug_mode = 0;
	parse_options(int(args.size()) + 1, argv.data());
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
	FUZZ_CHECK(door.com_port == want_port && door.local_mode == want_mode && door.debug_mode == want_debug,
	           "options %d %d %d, want %d %d %d", door.com_port, door.local_mode, door.debug_mode, want_port,
	           want_mode, want_debug);
}

// The password taken off the command line: only '*' where it stood, the
// other arguments as they were.
static void check_hidden(const std::vector<std::string> &args, std::vector<char *> &argv)
{
	hide_password(int(args.size()) + 1, argv.data());
	FUZZ_CHECK(args[0].empty() || strspn(argv[1], "*") == strlen(argv[1]), "the password still shows: \"%s\"",
	           argv[1]);
	for (size_t i = 1; i < args.size(); i++)
		FUZZ_CHECK(args[i] == argv[i + 1], "argument %zu changed to \"%s\"", i + 1, argv[i + 1]);
}

struct Dialogue {
	std::string reply, to_caller, to_screen;
	bool finished;  // by a CR or the 11th character
};

// What the reader must store and echo, from the events in the order the
// doubles deliver them.
static Dialogue model_dialogue()
{
	Dialogue d = {};
	if (door.debug_mode != 1)
		d.to_caller = "\n\r\n\rPlease input password: ";
	for (size_t i = 0;; i++) {
		if (i >= events.size() && all_gone)
			break;  // unfinished: no CR, no line end of the reader's own
		bool key = i >= events.size() || events[i].key;
		uint8_t c = i < events.size() ? events[i].byte : 13;
		if (!key && door.local_mode == 1)
			continue;
		if (!key)
			c &= 0x7F;
		if (c == 8) {
			if (!d.reply.empty()) {
				d.reply.pop_back();
				d.to_caller += "\b \b";
				d.to_screen += "\b\b";
			}
		} else if (c == 13) {
			d.to_caller += "\n\r";
			d.finished = true;
			break;
		} else if (c == ' ') {
			d.to_caller += " ";
		} else {
			d.reply += char(c);
			d.to_caller += "*";
			d.to_screen += "*";
			if (d.reply.size() == 11) {
				d.finished = true;
				break;
			}
		}
	}
	d.to_caller += "\n\r";
	if (door.local_mode != 0)
		d.to_caller.clear();
	return d;
}

// The dialogue against its model: the reply stored, the result, the bytes
// on both sides.
static void check_dialogue(const std::string &password, const char *expected)
{
	Dialogue want = model_dialogue();
	char *got = static_cast<char *>(malloc(12));
	memset(got, 0xA5, 12);
	int16_t differ = ask_password(got, expected);
	size_t len = strnlen(got, 12);
	FUZZ_CHECK(len <= 11, "the reply is not terminated inside its 12 bytes");
	FUZZ_CHECK(std::string(got, len) == want.reply.substr(0, want.reply.find('\0')), "reply differs");
	FUZZ_CHECK(want.finished || differ == 1, "an unfinished reply matched");
	FUZZ_CHECK(!want.finished || (differ == 0) == (strcmp(got, password.substr(0, 79).c_str()) == 0),
	           "result %d for reply \"%s\"", differ, got);
	FUZZ_CHECK(differ == 0 || differ == 1, "result %d", differ);
	FUZZ_CHECK(port_out == want.to_caller, "the caller saw %zu bytes, want %zu", port_out.size(),
	           want.to_caller.size());
	FUZZ_CHECK(console_out == want.to_screen, "the screen got %zu echoes, want %zu", console_out.size(),
	           want.to_screen.size());
	FUZZ_CHECK(!bad_port_index, "a serial call for another port than com_port");
	free(got);
}

// The key reader over a buffer holding a text: at most its length plus one
// keys, stored from the start, no terminator added.
static void check_echo_line(const std::string &held)
{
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
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	uint8_t first = in.byte();
	int count = first % 8 + 1;
	all_gone = first & 0x08;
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

	std::vector<char *> argv;
	char *block = lay_out(args, argv);
	check_options(args, argv);
	char expected[80];
	strncpy(expected, argv[1], sizeof expected - 1);
	expected[sizeof expected - 1] = 0;
	check_hidden(args, argv);
	// In the diagnostic mode the first idle poll ends the door with its
	// report (exit code 0 by design); the dialogue is left to the e2e tests.
	if (door.debug_mode != 1 || door.local_mode == 1) {
		check_dialogue(args[0], expected);
		check_echo_line(args.size() > 1 ? args[1] : "");
	}
	free(block);
	return 0;
}
