// names.cpp: DOS file names: the 11-character name and extension fields, wildcard matching, the 8.3 cut.
#include <cstring>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos::detail {

// Characters DOS never accepts in a file name.
static bool bad_name_char(unsigned char c)
{
	return c < 0x20 || strchr(" \"*+,/:;<=>?[\\]|.", c) != nullptr;
}

static bool fill_field(const char *&p, char *out, size_t width, bool wildcards)
{
	size_t i = 0;
	for (; *p && *p != '.'; p++) {
		if (*p == '*' && wildcards) {
			while (i < width)
				out[i++] = '?';
			continue;
		}
		if (*p == '?' && wildcards) {
			if (i < width)
				out[i++] = '?';
			continue;
		}
		if (bad_name_char((unsigned char)*p))
			return false;
		if (i >= width) {
			if (!wildcards)
				return false;  // a real name longer than its field is no 8.3 name
			continue;          // DOS ignores the overflow of a pattern
		}
		out[i++] = dos::toupper(*p);
	}
	while (i < width)
		out[i++] = ' ';
	return true;
}

bool fcb_name(const char *name, char out[11], bool wildcards)
{
	if (name[0] == '\0' || name[0] == '.')
		return false;
	const char *p = name;
	if (!fill_field(p, out, 8, wildcards))
		return false;
	if (*p == '.')
		p++;
	if (!fill_field(p, out + 8, 3, wildcards))
		return false;
	return *p == '\0';
}

bool fcb_match(const char pattern[11], const char name[11])
{
	for (int i = 0; i < 11; i++)
		if (pattern[i] != '?' && pattern[i] != name[i])
			return false;
	return true;
}

// The name as a DOS host sharing the directory writes it: the part before the
// first dot cut to 8 characters, the part after it (up to a further dot) cut
// to 3, never inside a UTF-8 character. Returns false when the name already
// fits 8.3, or when nothing is left before the dot.
bool cut_83(const char *name, char *out, size_t size)
{
	const char *dot = strchr(name, '.');
	size_t base = dot ? size_t(dot - name) : strlen(name);
	size_t ext = 0;
	if (dot) {
		const char *end = strchr(dot + 1, '.');
		ext = end ? size_t(end - dot - 1) : strlen(dot + 1);
	}
	bool longer = base > 8 || ext > 3 || (dot && strchr(dot + 1, '.'));
	if (!longer)
		return false;
	size_t b = base > 8 ? dos::whole_chars(name, 8) : base;
	size_t e = ext > 3 ? dos::whole_chars(dot + 1, 3) : ext;
	if (b == 0 || b + 1 + e + 1 > size)
		return false;
	memcpy(out, name, b);
	size_t n = b;
	if (e > 0) {
		out[n++] = '.';
		memcpy(out + n, dot + 1, e);
		n += e;
	}
	out[n] = '\0';
	return true;
}

}  // namespace dos::detail

namespace dos {

static bool continuation(char c)
{
	return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t whole_chars(const char *field, size_t n)
{
	size_t start = n;
	while (start > 0 && n - start < 3 && continuation(field[start]))
		start--;
	unsigned char lead = static_cast<unsigned char>(field[start]);
	if (start == n || lead < 0xC2 || lead > 0xF4)
		return n;
	size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
	if (start + length <= n)
		return n;
	for (size_t i = start + 1; i < start + length; i++)
		if (!continuation(field[i]))
			return n;
	return start;
}

int parse_name(const char *name, char fields[11])
{
	if (!detail::fcb_name(name, fields, true))
		return -1;
	for (int i = 0; i < 11; i++)
		if (fields[i] == '?')
			return 1;
	return 0;
}

}  // namespace dos
