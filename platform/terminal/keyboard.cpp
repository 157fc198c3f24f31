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

// What the keyboard remembers between calls: standard input as found, and
// the bytes and key codes read from it and not yet taken.
static struct {
	// Bytes read from standard input and not yet decoded, and decoded key
	// codes not yet read (a BIOS-like type-ahead buffer).
	unsigned char raw[64];
	size_t raw_len;
	uint8_t queue[64];
	size_t q_head, q_len;

	bool taken;            // take_stdin() has run, or the keyboard was released
	bool ended;            // standard input reached its end or hung up
	bool is_tty;           // standard input is a terminal, set to the key mode
	bool last_was_cr;      // redirected input: the LF of a CR LF pair is dropped
	struct termios saved;  // the terminal as found
} kb;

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
	if (kb.is_tty && detail::owns_terminal(STDIN_FILENO))
		tcsetattr(STDIN_FILENO, TCSANOW, &kb.saved);
}

// After a continue in the foreground: the shell may have put its own
// settings back while we were stopped, and then a typed password would show
// and Enter would no longer end the reply.
static void resume_terminal()
{
	if (!kb.is_tty || kb.ended || !detail::owns_terminal(STDIN_FILENO))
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
	if (kb.q_len < sizeof kb.queue)
		kb.queue[(kb.q_head + kb.q_len++) % sizeof kb.queue] = c;
}

// Turns raw bytes into key codes; a sequence cut at the end stays raw unless
// final.
static void decode(bool final)
{
	size_t at = 0;
	while (at < kb.raw_len && kb.q_len + 2 <= sizeof kb.queue) {
		unsigned char b = kb.raw[at];
		if (!kb.is_tty) {
			// A file or a pipe holds lines: Enter is its line end, LF or CR LF.
			at++;
			if (b == '\n' && kb.last_was_cr) {
				kb.last_was_cr = false;
				continue;
			}
			kb.last_was_cr = (b == '\r');
			push_code(b == '\n' ? '\r' : b);
			continue;
		}
		Keys k = detail::decode_key(kb.raw + at, kb.raw_len - at, final);
		if (k.used == 0)
			break;
		at += k.used;
		// The Backspace key sends the terminal's erase character (mostly
		// DEL); on the PC it reads as ^H.
		if (k.n == 1 && kb.saved.c_cc[VERASE] != _POSIX_VDISABLE && k.code[0] == kb.saved.c_cc[VERASE])
			k.code[0] = 8;
		for (int i = 0; i < k.n; i++)
			push_code(k.code[i]);
	}
	memmove(kb.raw, kb.raw + at, kb.raw_len - at);
	kb.raw_len -= at;
}

// Reads what standard input holds, which poll(2) has called readable (or
// at its end). False when nothing came.
static bool take_input()
{
	if (kb.ended || kb.raw_len >= sizeof kb.raw)
		return false;
	// Read now: what the last idle wait saw of standard input is gone.
	detail::wait_seen(detail::WAIT_KEYBOARD);
	ssize_t n;
	do
		n = ::read(STDIN_FILENO, kb.raw + kb.raw_len, sizeof kb.raw - kb.raw_len);
	while (n < 0 && errno == EINTR);
	if (n <= 0) {
		if (n == 0 || errno != EAGAIN) {
			kb.ended = true;
			detail::wait_watch(detail::WAIT_KEYBOARD, -1);
		}
		return false;
	}
	kb.raw_len += size_t(n);
	return true;
}

// Reads what standard input holds, waiting up to ms for the first byte.
// False when nothing came.
static bool read_input(int ms)
{
	if (kb.ended || kb.raw_len >= sizeof kb.raw)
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
	// saw quiet is polled again: a key may have come since (the program may
	// have been stopped right after the wait), and it comes first.
	if (detail::wait_seen(detail::WAIT_KEYBOARD) > 0)
		take_input();
	else
		read_input(0);
	decode(false);
	if (kb.raw_len == 0 || kb.q_len > 0)
		return;
	while (kb.raw_len > 0 && kb.q_len == 0 && read_input(ESC_LAG_MS))
		decode(false);
	decode(true);
}

// Keys the console read while it awaited its cursor report (stray_input):
// they go in front of what standard input still holds.
static void stash_stray_keys(const unsigned char *bytes, size_t n)
{
	if (!kb.is_tty)
		return;  // typed on a terminal that is not the keyboard
	size_t room = sizeof kb.raw - kb.raw_len;
	if (n > room)
		n = room;
	memcpy(kb.raw + kb.raw_len, bytes, n);
	kb.raw_len += n;
}

// Takes standard input as the keyboard, once: a terminal there is set to
// the key mode and restored at every exit.
static void take_stdin()
{
	if (kb.taken)
		return;
	kb.taken = true;
	detail::stray_input = stash_stray_keys;
	if (fcntl(STDIN_FILENO, F_GETFD) == -1) {
		kb.ended = true;  // closed: a port opened later must not be read as keys
		return;
	}
	pid_t fg = tcgetpgrp(STDIN_FILENO);
	if (fg != -1 && fg != getpgrp()) {
		// A background job: the terminal belongs to another program,
		// and a read would only stop us (SIGTTIN). No keys come.
		kb.ended = true;
		return;
	}
	if (tcgetattr(STDIN_FILENO, &kb.saved) == 0) {
		struct termios t = kb.saved;
		key_mode(t);
		kb.is_tty = true;
		detail::at_restore(restore_terminal);
		detail::at_stop(restore_terminal, resume_terminal);
		tcsetattr(STDIN_FILENO, TCSANOW, &t);
	}
	detail::wait_watch(detail::WAIT_KEYBOARD, STDIN_FILENO);
}

void take_keyboard()
{
	take_stdin();
}

void detail::keyboard_release()
{
	kb.taken = true;
	kb.ended = true;
	kb.raw_len = 0;
	kb.q_len = 0;
	detail::wait_watch(detail::WAIT_KEYBOARD, -1);
}

int kbhit()
{
	take_stdin();
	// Before the wait sleeps, its poll(2) covers standard input itself:
	// only a first idle call (or bytes left over) needs a poll(2) of its own.
	bool filled = kb.q_len == 0 && (kb.raw_len > 0 || !detail::idle_sleeps(detail::WAIT_KEYBOARD));
	if (filled)
		fill();
	if (kb.q_len == 0 && kb.raw_len == 0 && detail::wait_nothing_left())
		return -1;
	if (kb.q_len == 0) {
		int woke = detail::idle(detail::WAIT_KEYBOARD);
		if (woke > 0 || (woke < 0 && !filled))
			fill();
	}
	if (kb.q_len == 0)
		return 0;
	detail::wait_input_came();
	return 1;
}

int getch()
{
	take_stdin();
	while (kb.q_len == 0) {
		if (kb.raw_len == 0 && kb.ended)
			return -1;
		if (kb.raw_len == 0)
			read_input(-1);
		else if (!read_input(ESC_LAG_MS)) {
			decode(true);
			continue;
		}
		decode(false);
	}
	uint8_t c = kb.queue[kb.q_head];
	kb.q_head = (kb.q_head + 1) % sizeof kb.queue;
	kb.q_len--;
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
