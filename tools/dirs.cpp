// dirs.cpp: the first and last file of a directory search, and emptying a directory through DEL.
#include <cstring>

#include "tools/tools.h"

// One name field of Get_Dir_Info's result.
static const int NAME_FIELD = 80;

// The command line is built in 80 bytes: "echo y | del " and " > nul" leave
// 60 characters for the path.
static const char KILL_HEAD[] = "echo y | del ";
static const char KILL_TAIL[] = " > nul";
static const size_t KILL_PATH_MAX = 60;

static void put_name(char *field, const dos::ffblk &f)
{
	size_t n = strnlen(f.ff_name, sizeof f.ff_name - 1);
	memcpy(field, f.ff_name, n);
	field[n] = '\0';
}

int16_t Get_Dir_Info(const char *findpath, char *dirbuff)
{
	dos::ffblk FblK;
	int16_t counter = 0;
	// No match leaves the record without a name: both fields get the empty
	// text, which no file is called.
	if (dos::findfirst(findpath, &FblK, 0) != 0) {
		dirbuff[0] = '\0';
		dirbuff[NAME_FIELD] = '\0';
		return 2;
	}
	put_name(dirbuff, FblK);
	counter = 1;
	while (dos::findnext(&FblK) == 0) {
	}
	put_name(dirbuff + NAME_FIELD * counter, FblK);
	counter = 2;
	return counter;
}

// A character that could add a switch to DEL, start a pipe or a
// redirection, or split the path into further words.
static bool unsafe_char(unsigned char c)
{
	return c < 0x20 || c == 0x7F /* DEL */ || c == ' ' || c == '/' || c == '|' || c == '<' || c == '>';
}

void Kill_Dir(const char *findpath)
{
	size_t n = strlen(findpath);
	// A longer path would not fit the command line; cut short, it would
	// name other files, so nothing is run.
	if (n > KILL_PATH_MAX)
		return;
	for (size_t i = 0; i < n; i++)
		if (unsafe_char((unsigned char)findpath[i]))
			return;
	char filename[80];
	size_t head = sizeof KILL_HEAD - 1, tail = sizeof KILL_TAIL - 1;
	static_assert(sizeof KILL_HEAD - 1 + KILL_PATH_MAX + sizeof KILL_TAIL - 1 < sizeof filename);
	memcpy(filename, KILL_HEAD, head);
	memcpy(filename + head, findpath, n);
	memcpy(filename + head + n, KILL_TAIL, tail + 1);
	dos::system(filename);
}
