// fuzz_keys.cpp: the terminal input decoders: key sequences and the cursor report, on arbitrary bytes.
//
// Input: one byte choosing the case, then the bytes from the terminal. Keys
// must decode to the same codes whether the bytes arrive at once or in
// pieces (a prefix of a sequence waits for more); a cursor report is
// recognised the same in every prefix of a stream; the byte-by-byte search
// for a late report stops exactly where the first report ends; glyphs and
// colours stay inside the buffers they are given.
#include <algorithm>

#include "platform/dos.h"
#include "platform/terminal/codes.h"
#include "tests/fuzz/fuzz.h"

using namespace dos::detail;

static std::vector<uint8_t> decode_all(const uint8_t *p, size_t n, const std::vector<size_t> &cuts)
{
	std::vector<uint8_t> codes;
	std::vector<uint8_t> raw;
	size_t fed = 0;
	auto drain = [&](bool final) {
		size_t at = 0;
		while (at < raw.size()) {
			// Exactly the bytes that have arrived, so a read past them is caught.
			size_t left = raw.size() - at;
			uint8_t *copy = static_cast<uint8_t *>(malloc(left));
			memcpy(copy, raw.data() + at, left);
			Keys k = decode_key(copy, left, final);
			free(copy);
			FUZZ_CHECK(k.used <= left, "used %zu of %zu", k.used, left);
			FUZZ_CHECK(k.n >= 0 && k.n <= 2, "%d codes", k.n);
			FUZZ_CHECK(k.n < 2 || k.code[0] == 0, "two codes without a leading 0");
			FUZZ_CHECK(k.used > 0 || (!final && k.n == 0), "no progress at the end of the input");
			if (k.used == 0)
				break;
			FUZZ_CHECK(raw[at] == 0x1B || (k.used == 1 && k.n == 1 && k.code[0] == raw[at]),
			           "a plain byte 0x%02x decoded otherwise", raw[at]);
			for (int i = 0; i < k.n; i++)
				codes.push_back(k.code[i]);
			at += k.used;
		}
		raw.erase(raw.begin(), raw.begin() + long(at));
	};
	for (size_t cut : cuts) {
		size_t upto = cut < n ? cut : n;
		if (upto > fed) {
			raw.insert(raw.end(), p + fed, p + upto);
			fed = upto;
			drain(false);
		}
	}
	raw.insert(raw.end(), p + fed, p + n);
	drain(false);
	drain(true);
	FUZZ_CHECK(raw.empty(), "%zu bytes left undecoded", raw.size());
	return codes;
}

static void check_keys(fuzz::Input &in)
{
	uint8_t pieces = in.byte() % 8;
	std::vector<size_t> cuts;
	for (int i = 0; i < pieces; i++)
		cuts.push_back(in.byte());
	std::sort(cuts.begin(), cuts.end());
	const uint8_t *p = in.rest();
	size_t n = in.left();
	std::vector<uint8_t> whole = decode_all(p, n, {});
	std::vector<uint8_t> split = decode_all(p, n, cuts);
	FUZZ_CHECK(whole == split, "pieces give %zu codes, the whole %zu", split.size(), whole.size());
}

static void check_report(fuzz::Input &in)
{
	const uint8_t *p = in.rest();
	size_t n = in.left();
	uint8_t *copy = static_cast<uint8_t *>(malloc(n ? n : 1));
	memcpy(copy, p, n);
	int row = -7, col = -7;
	int r = parse_cursor_report(copy, n, &row, &col);
	FUZZ_CHECK(r >= -1 && r <= int(n), "result %d for %zu bytes", r, n);
	if (r > 0) {
		FUZZ_CHECK(copy[0] == 0x1B && copy[r - 1] == 'R', "a report that is none");
		FUZZ_CHECK(row >= 0 && col >= 0, "row %d col %d", row, col);
	}
	// Every shorter prefix: still waiting (0), or the same verdict of none.
	for (size_t k = 0; k < n && k < 64; k++) {
		int rk = parse_cursor_report(copy, k, &row, &col);
		if (r > 0 && k < size_t(r))
			FUZZ_CHECK(rk == 0, "prefix %zu of a report gives %d", k, rk);
		if (rk == -1)
			FUZZ_CHECK(r == -1, "prefix %zu is none, the whole %d", k, r);
	}
	free(copy);
}

// A search through a buffer of 1 to 32 bytes finds the first report that
// fits in it, at its last byte (nothing after it is taken), and no other.
static void check_scan(fuzz::Input &in)
{
	size_t size = in.byte() % 32 + 1;
	const uint8_t *p = in.rest();
	size_t n = in.left();
	unsigned char *buf = static_cast<unsigned char *>(malloc(size));
	size_t held = 0, found = SIZE_MAX;
	for (size_t i = 0; i < n; i++) {
		bool done = report_scan(buf, size, &held, p[i]);
		FUZZ_CHECK(held <= size, "%zu bytes held in %zu", held, size);
		if (done) {
			found = i;
			break;
		}
	}
	free(buf);
	size_t want = SIZE_MAX;
	for (size_t j = 0; j < n && want == SIZE_MAX; j++) {
		for (size_t k = j + 1 > size ? j + 1 - size : 0; k <= j; k++) {
			int row, col;
			if (parse_cursor_report(p + k, j - k + 1, &row, &col) == int(j - k + 1)) {
				want = j;
				break;
			}
		}
	}
	FUZZ_CHECK(found == want, "report found at %zd, the first one ends at %zd", ssize_t(found),
	           ssize_t(want));
}

static void check_glyphs(fuzz::Input &in)
{
	while (in.left()) {
		uint8_t c = in.byte();
		char out[4] = {9, 9, 9, 9};
		size_t len = cp437_utf8(c, out);
		FUZZ_CHECK(len >= 1 && len <= 3, "glyph 0x%02x in %zu bytes", c, len);
		if (len > 1)
			FUZZ_CHECK((out[0] & 0xC0) == 0xC0, "glyph 0x%02x does not start a UTF-8 sequence", c);
		int color = int(int8_t(in.byte())) * 3;
		size_t size = in.byte() % 24;
		char *sgr = static_cast<char *>(malloc(size ? size : 1));
		size_t n = sgr_for_color(color, sgr, size);
		// A buffer of no bytes is never passed; one byte or more must hold it.
		if (size > 0) {
			FUZZ_CHECK(n < size, "colour %d: length %zu for %zu bytes", color, n, size);
			FUZZ_CHECK(strnlen(sgr, size) == n, "colour %d: %zu bytes, terminated at %zu", color, n,
			           strnlen(sgr, size));
		}
		free(sgr);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	switch (in.byte() % 4) {
	case 0:
		check_keys(in);
		break;
	case 1:
		check_report(in);
		break;
	case 2:
		check_glyphs(in);
		break;
	case 3:
		check_scan(in);
		break;
	}
	return 0;
}
