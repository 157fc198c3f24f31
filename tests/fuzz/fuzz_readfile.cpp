// fuzz_readfile.cpp: the configuration-file reader on arbitrary bytes and any line number.
//
// Input: the line number, then the file. The line number is one byte, less
// 8 (-8 to 231), or, after a byte of 0xFF, two bytes little-endian signed,
// so that any number can come while the usual ones stay cheap to find.
// The result must fit the caller's 80 bytes and equal what a plain model of
// DOS text reading gives: CRs dropped, Ctrl-Z ends the data, lines come in
// parts of 79, a line past the end repeats the last one.
#include "tests/fuzz/fuzz.h"
#include "tools/tools.h"

static std::string model(const uint8_t *p, size_t n, int16_t linenum)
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
		if (c == '\n' || cur.size() == 79) {
			parts.push_back(cur);
			cur.clear();
		}
	}
	if (!cur.empty())
		parts.push_back(cur);
	if (linenum < 1 || parts.empty())
		return "";
	std::string s = parts[size_t(linenum) <= parts.size() ? size_t(linenum) - 1 : parts.size() - 1];
	// The line ends at its line feed, and a NUL byte read from the file ends
	// the text just as well.
	size_t cut = s.find_first_of(std::string("\n\0", 2));
	return cut == std::string::npos ? s : s.substr(0, cut);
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
	FUZZ_CHECK(want == std::string(s, len), "line %d: got %zu characters, want %zu", linenum,
	           len, want.size());
	FUZZ_CHECK(fPr == nullptr, "the current stream is still open");
	free(s);
	return 0;
}
