// guardix.cpp: the password door's dialogue: options, the hidden password, the reply from the caller or the local keyboard, its comparison.
#include <cstring>

#include "guardix.h"

// A password that begins like an option acts as that option too: every
// argument is scanned, the first included.
void parse_options(int count, char **arguments)
{
	char copy[80];
	for (int i = 1; i < count; i++) {
		strncpy(copy, arguments[i], sizeof copy - 1);
		copy[sizeof copy - 1] = 0;
		if (strncmp(copy, "/C:", 3) == 0)
			door.com_port = int16_t(dos::atoi(copy + 3) - 1);
		if (strncmp(copy, "/M:", 3) == 0)
			door.local_mode = dos::atoi(copy + 3);
		if (strncmp(copy, "DEBUG", 5) == 0)
			door.debug_mode = 1;
	}
	dos::wipe(copy, sizeof copy);  // it held the password
}

// Takes the password off the command line in place, so the process list
// (ps, /proc/PID/cmdline) shows "*" where it stood and the options after it.
// The argument texts lie end to end; where they do not, the password's own
// bytes are blanked.
void hide_password(int count, char **arguments)
{
	char *pw = arguments[1];
	size_t pw_len = strlen(pw);
	if (pw_len == 0)
		return;
	char *end = pw + pw_len + 1;
	for (int i = 2; i < count; i++) {
		if (arguments[i] != end) {
			memset(pw, '*', pw_len);
			return;
		}
		end += strlen(arguments[i]) + 1;
	}
	char *at = pw;
	*at++ = '*';
	*at++ = 0;
	for (int i = 2; i < count; i++) {
		size_t n = strlen(arguments[i]) + 1;
		memmove(at, arguments[i], n);
		arguments[i] = at;
		at += n;
	}
	memset(at, 0, size_t(end - at));
}

// Polls the local keyboard and the port in turn; a waiting local key comes
// first. Stores at most size + 1 characters, then the terminator. The
// caller's bytes arrive in 7 bits (com_getc), so from the line 0x88 erases
// and 0x8D ends the reply as ^H and ^M do. Returns 1 when the reply ended
// unfinished because no one is left to finish it (the caller's line has hung
// up and the keyboard has ended), else 0.
int16_t read_reply(char *reply, int16_t size)
{
	int16_t count = 0;
	while (count < size + 1) {
		int key = dos::kbhit();
		if (key <= 0 && !port_ready()) {
			// Asked again once the port's status is in: that may have been
			// the port's first use.
			if (key < 0 && dos::kbhit() < 0) {
				reply[count] = 0;
				return 1;
			}
			// kbhit() and the port status woke at the idle limit.
			if (dos::idle_over()) {
				reply[count] = 0;
				return REPLY_IDLE;
			}
			continue;
		}
		int c = dos::kbhit() > 0 ? dos::getch() : com_getc();
		if (c < 0)
			continue;
		switch (c) {
		case 8: /* ^H */
			if (count == 0)
				break;
			com_putc(8);
			dos::putch(8);
			say(" ");
			com_putc(8);
			dos::putch(8);
			count--;
			break;
		case 13: /* ^M */
			new_lines(1);
			reply[count] = 0;
			return 0;
		case ' ':
			say(" ");  // shown, never stored
			break;
		default:
			com_putc('*');
			dos::putch('*');
			reply[count++] = char(c);
			break;
		}
	}
	reply[count] = 0;
	return 0;
}

// Equal terminated texts, in a time that depends on span alone: every one
// of span bytes is compared, a text that has ended giving its terminator
// again. Both must end within span.
static bool same_text(const char *a, const char *b, size_t span)
{
	unsigned diff = 0;
	size_t i = 0, j = 0;
	for (size_t k = 0; k < span; k++) {
		unsigned char x = (unsigned char)a[i], y = (unsigned char)b[j];
		diff |= unsigned(x ^ y);
		i += x != 0;
		j += y != 0;
	}
	return (diff | (unsigned char)a[i] | (unsigned char)b[j]) == 0;
}

bool reply_matches(const char *reply, const char *password, bool hashed)
{
	if (!hashed)
		return same_text(reply, password, PASSWORD_MAX + 1);
	// The hash is computed for every reply, the empty one too.
	char hash[SECRET_LINE_MAX + 1];
	bool match =
		dos::crypt_text(reply, password, hash, sizeof hash) == 0 && same_text(hash, password, sizeof hash);
	dos::wipe(hash, sizeof hash);
	return match;
}

bool unmatchable(const char *password, char *why, size_t size)
{
	size_t n = strlen(password);
	if (n > REPLY_LENGTH)
		dos::format(why, size, "it is %zu characters long, and a reply keeps %d at most", n,
		            int(REPLY_LENGTH));
	else if (strchr(password, ' ') != nullptr)
		dos::format(why, size, "it holds a blank, and a reply drops its blanks");
	else if (strchr(password, 13) != nullptr)
		dos::format(why, size, "it holds a carriage return, which ends a reply");
	else if (strchr(password, 8) != nullptr)
		dos::format(why, size, "it holds a backspace, which erases in a reply");
	else
		return false;
	return true;
}

int16_t ask_password(char *reply, const char *password, bool hashed)
{
	if (door.debug_mode != 1) {
		new_lines(2);
		say("Please input password: ");
	}
	// A reply that no one could finish, or that the idle limit ended, is no
	// match, whatever it holds.
	int16_t unfinished = read_reply(reply, REPLY_LENGTH - 1);
	// As terminated texts: a code 0 in the reply (a function key's first
	// code) ends what is compared. Compared even when unfinished, so that
	// every outcome takes the same time.
	bool match = reply_matches(reply, password, hashed);
	int16_t differ = unfinished || !match;
	new_lines(1);
	return unfinished == REPLY_IDLE ? int16_t(REPLY_IDLE) : differ;
}

int16_t set_local_mode(const char *text)
{
	door.local_mode = strstr(text, "Local") ? 1 : 0;
	return door.local_mode;
}

// Reads echoed keys over the text the buffer holds, a final carriage return
// included, at most one more than its length; no terminator is added.
int16_t read_echo_line(char *buffer)
{
	size_t n = strlen(buffer);
	int c = 0;
	for (size_t i = 0; i <= n; i++) {
		c = dos::getche();
		buffer[i] = char(c);
		if (c == 13)
			break;
	}
	return int16_t(c);
}
