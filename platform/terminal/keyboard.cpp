// keyboard.cpp: the local keyboard on standard input, with PC key codes and the terminal restored at every exit.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/terminal/codes.h"
#include "platform/terminal/terminal.h"

namespace dos {

using detail::Keys;

// How long the rest of an escape sequence may lag behind its ESC before the
// ESC counts as a key of its own; a terminal sends a sequence in one write.
static constexpr int ESC_LAG_MS = 30;

// Bytes read from standard input and not yet decoded, and decoded key codes
// not yet read (a BIOS-like type-ahead buffer).
static unsigned char raw[64];
static size_t raw_len;
static uint8_t queue[64];
static size_t q_head, q_len;

static bool taken;            // take() has run, or the keyboard was released
static bool ended;            // standard input reached its end or hung up
static bool is_tty;           // standard input is a terminal, set to the key mode
static bool last_was_cr;      // redirected input: the LF of a CR LF pair is dropped
static struct termios saved;  // the terminal as found

// No line editing, echo or signal keys; Enter reads as 13 (no CR-to-LF);
// output processing stays as it is.
static void key_mode(struct termios &t)
{
	t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
	t.c_iflag &= ~(ICRNL | INLCR | IGNCR);
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
}

// At exit, before a fatal signal and before a stop. A background job's
// terminal holds the shell's settings: they stay.
static void restore_terminal()
{
	if (is_tty && detail::owns_terminal(STDIN_FILENO))
		tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

// After a continue in the foreground: the shell may have put its own
// settings back while we were stopped, and then a typed password would show
// and Enter would no longer end the reply.
static void resume_terminal()
{
	if (!is_tty || ended || !detail::owns_terminal(STDIN_FILENO))
		return;
	struct termios t;
	if (tcgetattr(STDIN_FILENO, &t) != 0)
		return;
	struct termios keys = t;
	key_mode(keys);
	if (keys.c_lflag != t.c_lflag || keys.c_iflag != t.c_iflag || keys.c_cc[VMIN] != t.c_cc[VMIN] ||
	    keys.c_cc[VTIME] != t.c_cc[VTIME])
		tcsetattr(STDIN_FILENO, TCSANOW, &keys);
}

static void push_code(uint8_t c)
{
	if (q_len < sizeof queue)
		queue[(q_head + q_len++) % sizeof queue] = c;
}

// Turns raw bytes into key codes; a sequence cut at the end stays raw unless
// final.
static void decode(bool final)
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

// Reads what standard input holds, which poll() has called readable (or
// at its end). False when nothing came.
static bool take_input()
{
	if (ended || raw_len >= sizeof raw)
		return false;
	// Read now: what the last idle wait saw of standard input is gone.
	detail::wait_seen(detail::WAIT_KEYBOARD);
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

// Reads what standard input holds, waiting up to ms for the first byte.
// False when nothing came.
static bool read_input(int ms)
{
	if (ended || raw_len >= sizeof raw)
		return false;
	struct pollfd p = {STDIN_FILENO, POLLIN, 0};
	int r;
	do
		r = ::poll(&p, 1, ms);
	while (r < 0 && errno == EINTR);
	return r > 0 && take_input();
}

// Takes in what has arrived without waiting; a sequence whose tail lags
// gets a moment before its ESC counts alone.
static void fill()
{
	// Standard input that the last wait saw readable is read at once. One it
	// saw quiet is looked at again: a key may have come since (the program
	// may have been stopped right after the wait), and it comes first.
	if (detail::wait_seen(detail::WAIT_KEYBOARD) > 0)
		take_input();
	else
		read_input(0);
	decode(false);
	if (raw_len == 0 || q_len > 0)
		return;
	while (raw_len > 0 && q_len == 0 && read_input(ESC_LAG_MS))
		decode(false);
	decode(true);
}

static void stash(const unsigned char *bytes, size_t n)
{
	if (!is_tty)
		return;  // typed on a terminal that is not the keyboard
	size_t room = sizeof raw - raw_len;
	if (n > room)
		n = room;
	memcpy(raw + raw_len, bytes, n);
	raw_len += n;
}

// Takes standard input as the keyboard, once: a terminal there is set to
// the key mode and restored at every exit.
static void take()
{
	if (taken)
		return;
	taken = true;
	detail::stray_input = stash;
	if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
		ended = true;  // closed: a port opened later must not be read as keys
		return;
	}
	pid_t fg = tcgetpgrp(STDIN_FILENO);
	if (fg != -1 && fg != getpgrp()) {
		// A background job: the terminal belongs to another program,
		// and a read would only stop us (SIGTTIN). No keys come.
		ended = true;
		return;
	}
	if (tcgetattr(STDIN_FILENO, &saved) == 0) {
		struct termios t = saved;
		key_mode(t);
		is_tty = true;
		detail::at_restore(restore_terminal);
		detail::at_stop(restore_terminal, resume_terminal);
		tcsetattr(STDIN_FILENO, TCSANOW, &t);
	}
	detail::wait_watch(detail::WAIT_KEYBOARD, STDIN_FILENO);
}

void take_keyboard()
{
	take();
}

void detail::keyboard_release()
{
	taken = true;
	ended = true;
	raw_len = 0;
	q_len = 0;
	detail::wait_watch(detail::WAIT_KEYBOARD, -1);
}

int kbhit()
{
	take();
	// Before the wait sleeps, its poll() looks at standard input itself:
	// only a first idle look (or bytes left over) needs a look of its own.
	bool look = q_len == 0 && (raw_len > 0 || !detail::idle_sleeps(detail::WAIT_KEYBOARD));
	if (look)
		fill();
	if (q_len == 0 && raw_len == 0 && detail::wait_nothing_left())
		return -1;
	if (q_len == 0) {
		int woke = detail::idle(detail::WAIT_KEYBOARD);
		if (woke > 0 || (woke < 0 && !look))
			fill();
	}
	if (q_len == 0)
		return 0;
	detail::wait_input_came();
	return 1;
}

int getch()
{
	take();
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

}  // namespace dos
