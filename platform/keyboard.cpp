// keyboard.cpp: the local keyboard on standard input, with PC key codes and the terminal restored at every exit.
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/tty.h"

namespace dos {

namespace {

using detail::Keys;

// How long the rest of an escape sequence may lag behind its ESC before the
// ESC counts as a key of its own; a terminal sends a sequence in one write.
constexpr int ESC_LAG_MS = 30;

// Bytes read from standard input and not yet decoded, and decoded key codes
// not yet read (a BIOS-like type-ahead buffer).
unsigned char raw[64];
size_t raw_len;
uint8_t queue[64];
size_t q_head, q_len;

bool ended;           // standard input reached its end or hung up
bool is_tty;          // standard input is a terminal, set to the key mode
bool last_was_cr;     // redirected input: the LF of a CR LF pair is dropped
struct termios saved; // the terminal as found

void restore_terminal()
{
	if (is_tty)
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

void push_code(uint8_t c)
{
	if (q_len < sizeof queue)
		queue[(q_head + q_len++) % sizeof queue] = c;
}

// Turns raw bytes into key codes; a sequence cut at the end stays raw unless
// final.
void decode(bool final)
{
	size_t at = 0;
	while (at < raw_len && q_len + 2 <= sizeof queue) {
		unsigned char b = raw[at];
		if (!is_tty) {
			// A file or a pipe holds lines: Enter is its line end, LF or CR LF.
			at++;
			if (b == '\n' && last_was_cr) {
				last_was_cr = false;
				continue;
			}
			last_was_cr = (b == '\r');
			push_code(b == '\n' ? '\r' : b);
			continue;
		}
		Keys k = detail::decode_key(raw + at, raw_len - at, final);
		if (k.used == 0)
			break;
		at += k.used;
		// The Backspace key sends the terminal's erase character (mostly
		// DEL); on the PC it reads as ^H.
		if (k.n == 1 && saved.c_cc[VERASE] != _POSIX_VDISABLE && k.code[0] == saved.c_cc[VERASE])
			k.code[0] = 8;
		for (int i = 0; i < k.n; i++)
			push_code(k.code[i]);
	}
	memmove(raw, raw + at, raw_len - at);
	raw_len -= at;
}

// Reads what standard input holds, waiting up to ms for the first byte.
// False when nothing came.
bool read_input(int ms)
{
	if (ended || raw_len >= sizeof raw)
		return false;
	struct pollfd p = {STDIN_FILENO, POLLIN, 0};
	int r;
	do
		r = ::poll(&p, 1, ms);
	while (r < 0 && errno == EINTR);
	if (r <= 0)
		return false;
	ssize_t n;
	do
		n = ::read(STDIN_FILENO, raw + raw_len, sizeof raw - raw_len);
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		if (n == 0 || errno != EAGAIN) {
			ended = true;
			detail::wait_watch(detail::WAIT_KEYBOARD, -1);
		}
		return false;
	}
	raw_len += size_t(n);
	return true;
}

// Takes in what has arrived without waiting; a sequence whose tail lags
// gets a moment before its ESC counts alone.
void fill()
{
	read_input(0);
	decode(false);
	if (raw_len == 0 || q_len > 0)
		return;
	while (raw_len > 0 && q_len == 0 && read_input(ESC_LAG_MS))
		decode(false);
	decode(true);
}

void stash(const unsigned char *bytes, size_t n)
{
	if (!is_tty)
		return;  // typed on a terminal that is not the keyboard
	size_t room = sizeof raw - raw_len;
	if (n > room)
		n = room;
	memcpy(raw + raw_len, bytes, n);
	raw_len += n;
}

// Takes the terminal at start, before the first prompt, so that keys typed
// ahead are neither echoed nor held for a whole line.
struct Startup {
	Startup()
	{
		detail::stray_input = stash;
		pid_t fg = tcgetpgrp(STDIN_FILENO);
		if (fg != -1 && fg != getpgrp()) {
			// A background job: the terminal belongs to another program,
			// and a read would only stop us (SIGTTIN). No keys come.
			ended = true;
			return;
		}
		if (tcgetattr(STDIN_FILENO, &saved) == 0) {
			struct termios t = saved;
			// No line editing, echo or signal keys; Enter reads as 13
			// (no CR-to-LF); output processing stays as it is.
			t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
			t.c_iflag &= ~(ICRNL | INLCR | IGNCR);
			t.c_cc[VMIN] = 1;
			t.c_cc[VTIME] = 0;
			is_tty = true;
			detail::at_restore(restore_terminal);
			tcsetattr(STDIN_FILENO, TCSANOW, &t);
		}
		detail::wait_watch(detail::WAIT_KEYBOARD, STDIN_FILENO);
	}
};
const Startup startup;

}  // namespace

int kbhit()
{
	if (q_len == 0)
		fill();
	if (q_len == 0) {
		detail::idle();
		fill();
	}
	if (q_len == 0)
		return 0;
	detail::busy();
	return 1;
}

int getch()
{
	while (q_len == 0) {
		if (raw_len == 0 && ended)
			return -1;
		if (raw_len == 0)
			read_input(-1);
		else if (!read_input(ESC_LAG_MS)) {
			decode(true);
			continue;
		}
		decode(false);
	}
	uint8_t c = queue[q_head];
	q_head = (q_head + 1) % sizeof queue;
	q_len--;
	return c;
}

int getche()
{
	int c = getch();
	if (c >= 0)
		putch(c);
	return c;
}

namespace detail {

// ESC [ sequences ending in '~', by their first parameter.
static const uint8_t tilde_keys[25] = {
	0, SCAN_HOME, SCAN_INS, SCAN_DEL, SCAN_END, SCAN_PGUP, SCAN_PGDN, SCAN_HOME, SCAN_END, 0,
	0, SCAN_F1, SCAN_F1 + 1, SCAN_F1 + 2, SCAN_F1 + 3, SCAN_F1 + 4, 0,
	SCAN_F1 + 5, SCAN_F1 + 6, SCAN_F1 + 7, SCAN_F1 + 8, SCAN_F1 + 9, 0, SCAN_F11, SCAN_F12,
};

// The key a CSI or SS3 sequence's final letter names, whatever its modifiers.
static uint8_t letter_key(unsigned char f)
{
	switch (f) {
	case 'A': return SCAN_UP;
	case 'B': return SCAN_DOWN;
	case 'C': return SCAN_RIGHT;
	case 'D': return SCAN_LEFT;
	case 'H': return SCAN_HOME;
	case 'F': return SCAN_END;
	case 'P': return SCAN_F1;
	case 'Q': return SCAN_F1 + 1;
	case 'R': return SCAN_F1 + 2;
	case 'S': return SCAN_F1 + 3;
	case 'Z': return SCAN_SHIFT_TAB;
	default: return 0;
	}
}

static Keys one(size_t used, int n, uint8_t a = 0, uint8_t b = 0)
{
	Keys k = {used, n, {a, b}};
	return k;
}

static Keys scan(size_t used, uint8_t code)
{
	return code ? one(used, 2, 0, code) : one(used, 0);
}

Keys decode_key(const unsigned char *buf, size_t n, bool final)
{
	constexpr unsigned char ESC = 0x1B;
	if (n == 0)
		return one(0, 0);
	if (buf[0] != ESC)
		return one(1, 1, buf[0]);
	// Until the sequence is whole: wait for more, or take the ESC alone.
	Keys partial = final ? one(1, 1, ESC) : one(0, 0);
	if (n < 2)
		return partial;
	if (buf[1] == 'O') {  // SS3: ESC O letter
		if (n < 3)
			return partial;
		return scan(3, letter_key(buf[2]));
	}
	if (buf[1] != '[')
		return one(1, 1, ESC);  // ESC then an ordinary key (Alt+key)
	if (n >= 3 && buf[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
		if (n < 4)
			return partial;
		unsigned char f = buf[3];
		return scan(4, f >= 'A' && f <= 'E' ? uint8_t(SCAN_F1 + (f - 'A')) : 0);
	}
	// CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, a final 40h-7Eh.
	size_t i = 2;
	unsigned param = 0;
	bool first = true;
	while (i < n && buf[i] >= 0x20 && buf[i] <= 0x3F) {
		if (buf[i] == ';')
			first = false;
		else if (first && buf[i] >= '0' && buf[i] <= '9' && param < 1000)
			param = param * 10 + unsigned(buf[i] - '0');
		i++;
	}
	if (i >= n)
		return partial;
	unsigned char f = buf[i];
	if (f < 0x40 || f > 0x7E)
		return one(1, 1, ESC);  // not a sequence after all
	if (f == '~')
		return scan(i + 1, param < sizeof tilde_keys ? tilde_keys[param] : 0);
	return scan(i + 1, letter_key(f));
}

}  // namespace detail

}  // namespace dos
