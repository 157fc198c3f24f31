// filename.cpp: what DOS reads in a file name: the devices it shadows, and the 8.3 name it gives a new file.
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
	size_t b = base <= 8 ? base : dos::whole_chars(name, 8);
	size_t e = strlen(ext) <= 3 ? strlen(ext) : dos::whole_chars(ext, 3);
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
