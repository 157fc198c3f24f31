// codes.cpp: the terminal half's pure pieces: the key decoder, the cursor report, CP437 glyphs, colours, the port status word.
#include <cstring>

#include "platform/dos.h"
#include "platform/terminal/codes.h"

namespace dos::detail {

// The key tables keep their rows: a run of codes, or a letter, per line.
// clang-format off
// ESC [ sequences ending in '~', by their first parameter.
static constexpr uint8_t tilde_keys[25] = {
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
// clang-format on

static Keys keys_of(size_t used, int n, uint8_t a = 0, uint8_t b = 0)
{
	Keys k = {used, n, {a, b}};
	return k;
}

static Keys scan_key(size_t used, uint8_t code)
{
	return code ? keys_of(used, 2, 0, code) : keys_of(used, 0);
}

Keys decode_key(const unsigned char *buf, size_t n, bool final)
{
	constexpr unsigned char ESC = 0x1B;
	if (n == 0)
		return keys_of(0, 0);
	if (buf[0] != ESC)
		return keys_of(1, 1, buf[0]);
	// Until the sequence is whole: wait for more, or take the ESC alone.
	Keys partial = final ? keys_of(1, 1, ESC) : keys_of(0, 0);
	if (n < 2)
		return partial;
	if (buf[1] == 'O') {  // SS3: ESC O letter
		if (n < 3)
			return partial;
		return scan_key(3, letter_key(buf[2]));
	}
	if (buf[1] != '[')
		return keys_of(1, 1, ESC);  // ESC then an ordinary key (Alt+key)
	if (n >= 3 && buf[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A-E
		if (n < 4)
			return partial;
		unsigned char f = buf[3];
		return scan_key(4, f >= 'A' && f <= 'E' ? uint8_t(SCAN_F1 + (f - 'A')) : 0);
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
		return keys_of(1, 1, ESC);  // not a sequence after all
	if (f == '~')
		return scan_key(i + 1, param < sizeof tilde_keys ? tilde_keys[param] : 0);
	return scan_key(i + 1, letter_key(f));
}

// Code page 437 glyphs of the control codes and of 7Fh-FFh, as Unicode.
// Eight codes a row, from 00h and from 80h (7Fh on a line of its own).
// clang-format off
static const uint16_t low_glyphs[32] = {
	0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
	0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
	0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
	0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
static const uint16_t high_glyphs[129] = {
	0x2302,
	0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
	0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
	0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
	0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
	0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
	0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
	0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
	0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
	0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
	0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
	0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
	0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
	0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
	0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
	0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
	0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

size_t sgr_for_color(int color, char *out, size_t size)
{
	// DOS orders the colours blue-green-red, the terminal red-green-blue.
	static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
	int fg = color & 15;
	int n =
		dos::format(out, size, "\x1b[%d;%sm", (fg < 8 ? 30 : 90) + ansi[fg & 7], (color & 128) ? "5" : "25");
	if (n < 0 || size == 0)
		return 0;
	return size_t(n) < size ? size_t(n) : size - 1;
}

size_t cp437_utf8(unsigned char c, char out[4])
{
	unsigned u = c < 0x20 ? low_glyphs[c] : c < 0x7F ? c : high_glyphs[c - 0x7F];
	if (u < 0x80) {
		out[0] = char(u);
		return 1;
	}
	if (u < 0x800) {
		out[0] = char(0xC0 | (u >> 6));
		out[1] = char(0x80 | (u & 0x3F));
		return 2;
	}
	out[0] = char(0xE0 | (u >> 12));
	out[1] = char(0x80 | ((u >> 6) & 0x3F));
	out[2] = char(0x80 | (u & 0x3F));
	return 3;
}

bool report_scan(unsigned char *buf, size_t size, size_t *n, unsigned char b)
{
	if (size == 0)
		return false;
	if (*n >= size)
		*n = 0;  // longer than any report waited for
	buf[(*n)++] = b;
	for (;;) {
		int row, col;
		int len = parse_cursor_report(buf, *n, &row, &col);
		if (len > 0) {
			*n = 0;
			return true;
		}
		if (len == 0)
			return false;
		// Not a report after all: one may begin at the next ESC.
		size_t i = 1;
		while (i < *n && buf[i] != 0x1B)
			i++;
		memmove(buf, buf + i, *n - i);
		*n -= i;
		if (*n == 0)
			return false;
	}
}

int parse_cursor_report(const unsigned char *buf, size_t n, int *row, int *col)
{
	static const char head[] = "\x1b[";
	size_t i = 0;
	for (; i < 2; i++) {
		if (i >= n)
			return 0;
		if (buf[i] != (unsigned char)head[i])
			return -1;
	}
	int v[2] = {0, 0};
	for (int k = 0; k < 2; k++) {
		size_t digits = 0;
		for (; i < n && buf[i] >= '0' && buf[i] <= '9'; i++, digits++)
			if (v[k] < 10000)
				v[k] = v[k] * 10 + (buf[i] - '0');
		if (i >= n)
			return 0;
		if (digits == 0 || buf[i] != (k == 0 ? ';' : 'R'))
			return -1;
		i++;
	}
	*row = v[0];
	*col = v[1];
	return int(i);
}

uint16_t status_word(const LineSample &now, const LineSample &before)
{
	// Changes since the last read: the driver's counters where it keeps
	// them, else what differs between the two samples.
	bool counted = now.counters && before.counters;
	bool d_cts = counted ? now.n_cts != before.n_cts : now.cts != before.cts;
	bool d_dsr = counted ? now.n_dsr != before.n_dsr : now.dsr != before.dsr;
	bool ri_off = counted ? now.n_rng != before.n_rng : before.ri && !now.ri;
	bool d_dcd = counted ? now.n_dcd != before.n_dcd : now.dcd != before.dcd;
	uint8_t modem =
		uint8_t((d_cts ? 0x01 : 0) | (d_dsr ? 0x02 : 0) | (ri_off ? 0x04 : 0) | (d_dcd ? 0x08 : 0) |
	            (now.cts ? 0x10 : 0) | (now.dsr ? 0x20 : 0) | (now.ri ? 0x40 : 0) | (now.dcd ? 0x80 : 0));
	bool overrun = counted && now.n_overrun != before.n_overrun;
	bool parity = counted && now.n_parity != before.n_parity;
	bool frame = counted && now.n_frame != before.n_frame;
	bool brk = counted && now.n_brk != before.n_brk;
	uint8_t line = uint8_t((now.data_ready ? 0x01 : 0) | (overrun ? 0x02 : 0) | (parity ? 0x04 : 0) |
	                       (frame ? 0x08 : 0) | (brk ? 0x10 : 0) | (now.thr_empty ? 0x20 : 0) |
	                       (now.tsr_empty ? 0x40 : 0) | (now.timeout ? 0x80 : 0));
	return uint16_t(line << 8 | modem);
}

}  // namespace dos::detail
