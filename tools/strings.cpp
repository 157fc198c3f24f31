// strings.cpp: trailing backslashes, names in the current directory, hex dumps and capitals.
#include <cstring>

#include "tools/tools.h"

void Path_Slash(char *s, int16_t flg)
{
	size_t n = strlen(s);
	// The empty text is the current directory; a backslash would turn it
	// into the root, so it stays as it is.
	if (n == 0)
		return;
	if (flg == 0 && s[n - 1] != '\\') {
		s[n] = '\\';
		s[n + 1] = '\0';
	} else if (flg == 1 && s[n - 1] == '\\') {
		s[n - 1] = '\0';
	}
}

void Getcwdname(const char *s, char *rs)
{
	char buffer[255];
	size_t name = strlen(s);
	// A name cut short would be another file: the whole path or nothing.
	if (dos::getcwd(buffer, sizeof buffer) == nullptr || strlen(buffer) + 1 + name > sizeof buffer - 1) {
		rs[0] = '\0';
		return;
	}
	size_t dir = strlen(buffer);
	buffer[dir] = '\\';
	memcpy(buffer + dir + 1, s, name + 1);
	memcpy(rs, buffer, dir + 1 + name + 1);
}

void Hex_Str(const char *str)
{
	for (const unsigned char *p = (const unsigned char *)str; *p; p++)
		dos::printf("%02x ", *p);
}

void Str_Toupper(char *str)
{
	for (; *str; str++)
		*str = dos::toupper(*str);
}
