// fuzz_readfile.cpp: the configuration-file readers on arbitrary bytes and any line number.
//
// Input: the line number, then the file. The line number is one byte, less
// 8 (-8 to 231), or, after a byte of 0xFF, two bytes little-endian signed,
// so that any number can come while the usual ones stay cheap to find.
// Each result must fit the caller's 80 bytes and equal what a plain model of
// DOS text reading gives: CRs dropped, Ctrl-Z ends the data, a line past the
// end repeats the last one; Readfile's lines come in parts of 79,
// Readwholeline's are whole, and it says whether the line kept its 79.
#include "tests/fuzz/fuzz.h"
#include "tools/tools.h"

// The file's lines as DOS text reading gives them, each with its line feed;
// a piece size of 79 cuts the lines into pieces of at most that many characters.
static std::vector<std::string> lines(const uint8_t *p, size_t n, size_t part)
{
	std::vector<std::string> parts;
	std::string cur;
	for (size_t i = 0; i < n; i++) {
		uint8_t c = p[i];
		if (c == '\r')
			continue;
		if (c == 0x1A)  // ^Z
			break;
		cur += char(c);
		if (c == '\n' || cur.size() == part) {
			parts.push_back(cur);
			cur.clear();
		}
	}
	if (!cur.empty())
		parts.push_back(cur);
	return parts;
}

static std::string model(const uint8_t *p, size_t n, int16_t linenum)
{
	std::vector<std::string> parts = lines(p, n, 79);
	if (linenum < 1 || parts.empty())
		return "";
	std::string s = parts[size_t(linenum) <= parts.size() ? size_t(linenum) - 1 : parts.size() - 1];
	// The line ends at its line feed, and a NUL byte read from the file ends
	// the text just as well.
	size_t cut = s.find_first_of(std::string("\n\0", 2));
	return cut == std::string::npos ? s : s.substr(0, cut);
}

// Readwholeline's line: the whole line, whether it has more than 79
// characters, and its text as the caller sees it (its first 79, up to a NUL).
// *unreadable when a NUL stands in it, within the 80 characters that tell a
// line too long: the program then ends as on a file it cannot open.
static std::string whole_model(const uint8_t *p, size_t n, int16_t linenum, int16_t &fits, bool *unreadable)
{
	std::vector<std::string> all = lines(p, n, std::string::npos);
	fits = 1;
	*unreadable = false;
	if (linenum < 1 || all.empty())
		return "";
	std::string s = all[size_t(linenum) <= all.size() ? size_t(linenum) - 1 : all.size() - 1];
	if (!s.empty() && s.back() == '\n')
		s.pop_back();
	*unreadable = s.substr(0, 80).find('\0') != std::string::npos;
	if (s.size() > 79) {
		fits = 0;
		s.resize(79);
	}
	return s.substr(0, s.find('\0'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	uint8_t first = in.byte();
	int16_t linenum = first == 0xFF ? int16_t(in.word()) : int16_t(first - 8);
	static const std::string path = fuzz::scratch() + "/PCBOARD.DAT";
	fuzz::put_file(path, in.rest(), in.left());

	// Exactly the 80 bytes the caller promises, so a longer copy is caught.
	char *s = static_cast<char *>(malloc(80));
	memset(s, 0xA5, 80);
	Readfile(path.c_str(), s, linenum);
	size_t len = strnlen(s, 80);
	FUZZ_CHECK(len <= 79, "no terminator inside the 80 bytes");
	std::string want = model(in.rest(), in.left(), linenum);
	FUZZ_CHECK(want == std::string(s, len), "line %d: got %zu characters, want %zu", linenum, len,
	           want.size());
	FUZZ_CHECK(toolkit.fPr == nullptr, "the current stream is still open");

	memset(s, 0xA5, 80);
	int16_t want_fits;
	bool unreadable;
	want = whole_model(in.rest(), in.left(), linenum, want_fits, &unreadable);
	if (unreadable) {  // its exit would end the fuzzer (the unit tests see it)
		free(s);
		return 0;
	}
	int16_t fits = Readwholeline(path.c_str(), s, linenum);
	len = strnlen(s, 80);
	FUZZ_CHECK(len <= 79, "whole line: no terminator inside the 80 bytes");
	FUZZ_CHECK(fits == want_fits, "whole line %d: fits %d, want %d", linenum, fits, want_fits);
	FUZZ_CHECK(want == std::string(s, len), "whole line %d: got %zu characters, want %zu", linenum, len,
	           want.size());
	FUZZ_CHECK(toolkit.fPr == nullptr, "the current stream is still open after the whole line");
	free(s);
	return 0;
}
