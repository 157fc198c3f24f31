// names.cpp: what DOS reads in a file name: the devices it shadows, and the 8.3 name it gives a new file.
#include <cstring>

#include "doscmd.h"
#include "platform/dos.h"

namespace doscmd {

// The character devices DOS knows in every directory, beside NUL and CON.
static const char *const OTHER_DEVICES[] = {"AUX",  "PRN",  "CLOCK$", "COM1", "COM2",
                                            "COM3", "COM4", "LPT1",   "LPT2", "LPT3"};

Device device_of(const char *dos_path, char dev[DEVICE_MAX])
{
	const char *name = dos::name_part(dos_path);
	size_t n = strcspn(name, ".");
	if (name[n] == '\0' && n > 1 && name[n - 1] == ':')
		n--;
	if (n == 0 || n >= DEVICE_MAX)
		return NO_DEVICE;
	char d[DEVICE_MAX];
	for (size_t i = 0; i < n; i++)
		d[i] = dos::toupper(name[i]);
	d[n] = '\0';
	Device found = strcmp(d, "NUL") == 0 ? NUL_DEVICE : strcmp(d, "CON") == 0 ? CON_DEVICE : NO_DEVICE;
	for (const char *other : OTHER_DEVICES)
		if (strcmp(d, other) == 0)
			found = OTHER_DEVICE;
	if (found != NO_DEVICE)
		memcpy(dev, d, n + 1);
	return found;
}

static bool continuation(char c)
{
	return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Where a cut of field after n bytes falls once it keeps whole characters:
// before a UTF-8 character that n would split, so the Linux name made stays
// UTF-8; after n bytes where the field is no UTF-8 (a code page's bytes), as
// DOS cuts it. The platform's lookup cuts a long name the same way, so the
// file made is the file found again. field[n] must be within the field.
static size_t whole_characters(const char *field, size_t n)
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

bool created_path(const char *dos_path, char *path, size_t size)
{
	const char *name = dos::name_part(dos_path);
	char fields[11];
	// DOS 29h's parse refuses what no DOS name may hold (a leading or second
	// dot, quotes, '+', ',', ...). Wildcards are no name to create either,
	// even where the cut would drop them.
	if (strpbrk(name, "*?") != nullptr || dos::parse_name(name, fields) != 0)
		return false;
	size_t dir = size_t(name - dos_path);
	size_t base = strcspn(name, ".");
	const char *ext = name[base] == '.' ? name + base + 1 : "";
	size_t b = base <= 8 ? base : whole_characters(name, 8);
	size_t e = strlen(ext) <= 3 ? strlen(ext) : whole_characters(ext, 3);
	if (dir + b + (e > 0 ? 1 + e : 0) + 1 > size)
		return false;
	// The fields as written, in their own case: only what overflows goes.
	memcpy(path, dos_path, dir + b);
	size_t n = dir + b;
	if (e > 0) {
		path[n++] = '.';
		memcpy(path + n, ext, e);
		n += e;
	}
	path[n] = '\0';
	return true;
}

}  // namespace doscmd
