// console.cpp: direct console output on the controlling terminal: CP437 glyphs, the cursor and the text colour.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "platform/terminal/codes.h"
#include "platform/terminal/terminal.h"

namespace dos {

namespace detail {
// Set by the keyboard when it takes standard input; null until then.
void (*stray_input)(const unsigned char *bytes, size_t n);
}  // namespace detail

// How long a terminal may take to answer the cursor position request before
// the tracked row is used instead (a terminal that never answers).
static constexpr int REPORT_WAIT_MS = 300;
// How long after the request a report that came too late is still awaited
// at exit, so it does not land in the shell's input; a terminal silent for
// that long is taken to have no answer at all.
static constexpr int REPORT_LATE_MS = 1000;

// What the console remembers between calls; the restores read the part
// about an owed cursor report from a signal handler.
static struct {
	int tty = -2;   // /dev/tty; -2 not opened yet, -1 none (console output dropped)
	int utf8 = -1;  // the terminal shows UTF-8; -1 not decided yet

	// The cursor as console output has moved it, from 1; asked of the
	// terminal once, the first time a program wants it. A terminal that did
	// not answer leaves a guess, good only for moving within the row the
	// cursor is on.
	int cur_col = 1, cur_row = 1;
	bool position_asked, position_known, row_guessed;

	// The text attribute: foreground in bits 0-3, blink in bit 7. Nothing is
	// sent until a colour is set, so the screen's own attribute stays until
	// then.
	int attr = 7;
	bool attr_chosen;
	int attr_sent = -1;              // the attribute the terminal shows, -1 its own
	bool colour_restore_registered;  // reset_colour() is among the restores

	// The terminal's mode while its cursor report is awaited: the mode found,
	// to be put back (query_mode_on while it is not yet).
	struct termios query_saved;
	volatile sig_atomic_t query_mode_on;

	// A cursor report asked for and not yet read: when it was asked, and the
	// beginning of it that came in time, if any.
	volatile sig_atomic_t report_owed;
	long asked_ms;
	unsigned char late[24];
	size_t late_len;
} con;

// The controlling terminal's descriptor, opened at the first use; -1 when
// there is none.
static int console_fd()
{
	if (con.tty == -2) {
		do
			con.tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
		while (con.tty < 0 && errno == EINTR);
		if (con.tty >= 0)
			con.tty = detail::off_standard(con.tty);  // a host may have left one closed
	}
	return con.tty;
}

// The locale in force (LC_ALL, then LC_CTYPE, then LANG) names UTF-8.
static bool terminal_utf8()
{
	if (con.utf8 < 0) {
		const char *loc = nullptr;
		for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
			loc = ::getenv(name);
			if (loc && *loc)
				break;
		}
		con.utf8 = loc && (strcasestr(loc, "UTF-8") || strcasestr(loc, "UTF8"));
	}
	return con.utf8 == 1;
}

static void screen_size(int *cols, int *rows)
{
	struct winsize ws = {};
	if (console_fd() >= 0 && ioctl(con.tty, TIOCGWINSZ, &ws) == 0 && ws.ws_col && ws.ws_row) {
		*cols = ws.ws_col;
		*rows = ws.ws_row;
	} else {
		*cols = 80;
		*rows = 25;
	}
}

// All of it to the terminal (DOS 40h on its handle); what cannot be written is lost.
static void write_all(const char *p, size_t n)
{
	dos::write(con.tty, p, unsigned(n));
}

namespace {

// Console output gathered for one write, so a text reaches the terminal whole.
struct Out {
	char buf[512];
	size_t len = 0;

	void flush()
	{
		if (len && console_fd() >= 0)
			write_all(buf, len);
		len = 0;
	}
	void add(const char *s, size_t n)
	{
		if (len + n > sizeof buf)
			flush();
		memcpy(buf + len, s, n);
		len += n;
	}
	void add(const char *s) { add(s, strlen(s)); }
};

}  // namespace

static void reset_colour()
{
	// The terminal's own foreground and no blink, as the screen was found.
	static const char reset[] = "\x1b[39;25m";
	if (con.attr_sent >= 0 && con.tty >= 0)
		write_all(reset, sizeof reset - 1);
}

static void restore_query_mode()
{
	if (con.query_mode_on)
		tcsetattr(con.tty, TCSANOW, &con.query_saved);
}

// Reads the cursor report the terminal still owes, one byte at a time, and
// drops it; keys typed after it stay for the shell. Bytes in front of it
// came while the program held the keyboard and go with it. Runs at exit and
// from a signal handler, before the keyboard's terminal is put back.
static void drain_late_report()
{
	if (!con.report_owed || con.tty < 0 || !detail::owns_terminal(con.tty))
		return;
	con.report_owed = 0;
	long end = con.asked_ms + REPORT_LATE_MS;
	struct termios t, keep;
	bool quiet = false;
	if (tcgetattr(con.tty, &t) == 0 && (t.c_lflag & (ICANON | ECHO))) {
		// Neither shown nor held for a whole line while it is awaited.
		keep = t;
		t.c_lflag &= ~(ICANON | ECHO);
		t.c_cc[VMIN] = 1;
		t.c_cc[VTIME] = 0;
		quiet = tcsetattr(con.tty, TCSANOW, &t) == 0;
	}
	unsigned char buf[sizeof con.late];
	size_t n = con.late_len;
	memcpy(buf, con.late, n);
	for (long left = end - detail::now_ms(); left > 0; left = end - detail::now_ms()) {
		struct pollfd p = {con.tty, POLLIN, 0};
		int r = ::poll(&p, 1, int(left));
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		unsigned char b;
		ssize_t got = ::read(con.tty, &b, 1);
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0 || detail::report_scan(buf, sizeof buf, &n, b))
			break;
	}
	if (quiet)
		tcsetattr(con.tty, TCSANOW, &keep);
}

static void finish_console()
{
	drain_late_report();
	restore_query_mode();
}

static void put_one(Out &o, unsigned char c, int cols, int rows)
{
	switch (c) {
	case 7: /* ^G */
		o.add("\a");
		return;
	case 8: /* ^H: left without erasing; the terminal itself stops at column 1 */
		// Standard output moves the cursor unseen from here, so the
		// terminal, not the tracked column, knows where column 1 is.
		o.add("\b");
		if (con.cur_col > 1)
			con.cur_col--;
		return;
	case 10: /* ^J: down in the same column (index), scrolling at the bottom */
		o.add("\033D");
		if (con.cur_row < rows)
			con.cur_row++;
		return;
	case 13: /* ^M */
		o.add("\r");
		con.cur_col = 1;
		return;
	}
	if (con.attr_chosen && con.attr_sent != con.attr) {
		char sgr[16];
		o.add(sgr, detail::sgr_for_color(con.attr, sgr, sizeof sgr));
		con.attr_sent = con.attr;
		if (!con.colour_restore_registered) {
			con.colour_restore_registered = true;
			detail::at_restore(reset_colour);
		}
	}
	if (terminal_utf8()) {
		char u[4];
		o.add(u, detail::cp437_utf8(c, u));
	} else if (c < 0x20 || c == 0x7F) {
		o.add("?");  // a raw control byte would command the terminal
	} else {
		char b = char(c);
		o.add(&b, 1);
	}
	if (++con.cur_col > cols) {
		con.cur_col = 1;
		if (con.cur_row < rows)
			con.cur_row++;
	}
}

// Puts the terminal in a mode that neither shows the report nor holds it
// for a whole line, the mode found kept for the restores; false when there
// is no terminal to ask.
static bool quiet_for_report()
{
	struct termios t;
	if (tcgetattr(con.tty, &t) != 0)
		return false;
	detail::at_restore(finish_console);
	if (t.c_lflag & (ICANON | ECHO)) {
		con.query_saved = t;
		t.c_lflag &= ~(ICANON | ECHO);
		t.c_cc[VMIN] = 1;
		t.c_cc[VTIME] = 0;
		con.query_mode_on = 1;
		tcsetattr(con.tty, TCSANOW, &t);
	}
	return true;
}

static void hand_to_keyboard(const unsigned char *bytes, size_t n)
{
	if (n && detail::stray_input)
		detail::stray_input(bytes, n);
}

// Searches the n bytes read so far for the cursor report. True when it is
// there: the cursor is known, and the bytes around it were keys.
static bool take_report(const unsigned char *in, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		int row, col;
		int len = in[i] == 0x1B ? detail::parse_cursor_report(in + i, n - i, &row, &col) : -1;
		if (len == 0)
			return false;  // a report begun: wait for the rest
		if (len < 0)
			continue;
		con.cur_row = row;
		con.cur_col = col;
		con.position_known = true;
		con.report_owed = 0;
		hand_to_keyboard(in, i);
		hand_to_keyboard(in + i + len, n - i - size_t(len));
		return true;
	}
	return false;
}

// No report in time: the beginning of one that is still coming is kept for
// the wait at exit; the bytes before it were keys.
static void keep_late_start(const unsigned char *in, size_t n)
{
	size_t keys = n, at = n;
	while (at > 0 && in[at - 1] != 0x1B)
		at--;
	int row, col;
	if (at > 0 && n - (at - 1) <= sizeof con.late &&
	    detail::parse_cursor_report(in + at - 1, n - (at - 1), &row, &col) == 0) {
		keys = at - 1;
		con.late_len = n - keys;
		memcpy(con.late, in + keys, con.late_len);
	}
	hand_to_keyboard(in, keys);
}

// Asks the terminal where the cursor is (ESC [ 6n). Keys typed meanwhile go
// to the keyboard; a terminal that does not answer leaves the tracked place.
static void ask_position()
{
	con.position_asked = true;
	if (console_fd() < 0 || !::isatty(con.tty) || !quiet_for_report())
		return;
	static const char ask[] = "\x1b[6n";
	con.asked_ms = detail::now_ms();
	con.report_owed = 1;
	write_all(ask, sizeof ask - 1);
	// The terminal is read here: what the last idle wait saw of the
	// keyboard may be gone, so kbhit() must poll(2) for itself.
	detail::wait_seen(detail::WAIT_KEYBOARD);
	unsigned char in[64];
	size_t n = 0;
	bool done = false;
	for (int left = REPORT_WAIT_MS; !done && left > 0 && n < sizeof in; left -= 20) {
		struct pollfd p = {con.tty, POLLIN, 0};
		if (::poll(&p, 1, left < 20 ? left : 20) <= 0)
			continue;
		ssize_t got = ::read(con.tty, in + n, sizeof in - n);
		if (got <= 0)
			break;
		n += size_t(got);
		done = take_report(in, n);
	}
	if (!done && n)
		keep_late_start(in, n);
	if (con.query_mode_on) {
		tcsetattr(con.tty, TCSANOW, &con.query_saved);
		con.query_mode_on = 0;
	}
}

int cputs(const char *s)
{
	int cols, rows;
	screen_size(&cols, &rows);
	Out o;
	int last = 0;
	for (; *s; s++) {
		last = (unsigned char)*s;
		put_one(o, (unsigned char)*s, cols, rows);
	}
	o.flush();
	return last;
}

int putch(int c)
{
	char s[2] = {char(c), 0};
	if (s[0] == 0) {
		int cols, rows;
		screen_size(&cols, &rows);
		Out o;
		put_one(o, 0, cols, rows);
		o.flush();
		return c & 0xFF;
	}
	cputs(s);
	return c & 0xFF;
}

int cprintf(const char *fmt, ...)
{
	char buf[512];
	size_t n;
	va_list ap;
	va_start(ap, fmt);
	char *text = detail::format_whole(buf, sizeof buf, &n, fmt, ap);
	va_end(ap);
	if (text == nullptr)
		return -1;
	cputs(text);
	detail::free_whole(text, buf);
	return int(n);
}

void gotoxy(int col, int row)
{
	int cols, rows;
	screen_size(&cols, &rows);
	if (col < 1 || row < 1 || col > cols || row > rows || console_fd() < 0)
		return;
	char seq[32];
	int n;
	if (con.row_guessed && row == con.cur_row) {
		// The row the cursor is on, as far as anyone knows: move within
		// it relatively, which is right whatever its number.
		n = col > 1 ? dos::format(seq, sizeof seq, "\r\x1b[%dC", col - 1)
		            : dos::format(seq, sizeof seq, "\r");
	} else {
		n = dos::format(seq, sizeof seq, "\x1b[%d;%dH", row, col);
		con.row_guessed = false;
	}
	if (n > 0)
		write_all(seq, size_t(n) < sizeof seq ? size_t(n) : sizeof seq - 1);
	con.cur_col = col;
	con.cur_row = row;
}

int wherex()
{
	if (!con.position_asked)
		ask_position();
	return con.cur_col;
}

int wherey()
{
	if (!con.position_asked)
		ask_position();
	if (!con.position_known)
		con.row_guessed = true;
	return con.cur_row;
}

void textcolor(int color)
{
	con.attr = (con.attr & 0x70) | (color & 0x8F);
	con.attr_chosen = true;
}

}  // namespace dos
