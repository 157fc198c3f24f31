// commands.cpp: ECHO and DEL/ERASE as DOS gives them: CR LF line ends, wildcards, ordinary files only, no device, the "*.*" question.
#include <cstring>

#include "doscmd.h"
#include "platform/dos.h"

namespace doscmd {

// What separates the parameters of a DOS command.
static bool delimiter(char c)
{
	return blank(c) || c == ',' || c == ';' || c == '=';
}

static bool same_word(const char *s, size_t n, const char *word)
{
	if (strlen(word) != n)
		return false;
	for (size_t i = 0; i < n; i++)
		if (dos::toupper(s[i]) != word[i])
			return false;
	return true;
}

// a then b into buf[size]; false when they do not fit.
static bool join(char *buf, size_t size, const char *a, const char *b)
{
	size_t na = strlen(a), nb = strlen(b);
	if (na + nb >= size)
		return false;
	memcpy(buf, a, na);
	memcpy(buf + na, b, nb + 1);
	return true;
}

// The text and a line end in one write: CR LF, as DOS ends ECHO's line, so
// a DOS program reading the file finds the line end it expects.
static void out_line(const char *text)
{
	char line[TEXT_MAX + 2];
	size_t n = strnlen(text, TEXT_MAX - 1);
	memcpy(line, text, n);
	line[n++] = '\r';
	line[n++] = '\n';
	out(line, n);
}

int echo(const char *tail)
{
	// "ECHO." is DOS's way to an empty line.
	if (*tail == '.') {
		out_line(tail + 1);
		return 0;
	}
	while (blank(*tail))
		tail++;
	size_t n = strlen(tail);
	size_t word = n;
	while (word > 0 && blank(tail[word - 1]))
		word--;
	if (word == 0)
		out_line("ECHO is on");
	else if (!same_word(tail, word, "ON") && !same_word(tail, word, "OFF"))
		out_line(tail);  // trailing blanks stay, as DOS writes them
	return 0;
}

// Reads one line of the answer from standard input: its first character
// that is no blank into *c ('\0' when it has none); the CR of a DOS line end
// (ECHO's own) is none either. The rest of an overlong line is no further
// answer. False at the end of the input.
static bool read_answer(char *c)
{
	*c = '\0';
	size_t taken = 0;
	char b;
	while (dos::read(dos::STDIN, &b, 1) == 1) {
		if (b == '\n')
			return true;
		if (*c == '\0' && !blank(b) && b != '\r' && taken < size_t(TEXT_MAX) - 1)
			*c = b;
		taken++;
	}
	return taken > 0;
}

// Asks before every file of a directory goes. End of input means no; any
// answer but Y or N asks again.
static bool all_files_confirmed()
{
	out("All files in directory will be deleted!\n");
	bool typed = dos::isatty(dos::STDIN);
	for (;;) {
		out("Are you sure (Y/N)?");
		char c;
		if (!read_answer(&c)) {
			if (!typed)
				out("\n");
			return false;
		}
		// Input from a pipe or a file is shown, as DOS echoes what it reads.
		if (!typed) {
			if (c)
				out(&c, 1);
			out("\n");
		}
		if (c == 'Y' || c == 'y')
			return true;
		if (c == 'N' || c == 'n')
			return false;
	}
}

// Deletes the file a DOS path names when it is an ordinary file, its
// attributes read again by its path: its search name is upper case and may
// stand for another Linux name than the one found. False when it had to stay
// ("Access denied").
static bool remove_one(const char *dos_path)
{
	int a = dos::get_attributes(dos_path);
	if (a < 0 || (a & (dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM)))
		return true;
	if (dos::unlink(dos_path) != 0) {
		complain("Access denied");
		return false;
	}
	return true;
}

static bool is_directory(const char *dos_path)
{
	int a = dos::get_attributes(dos_path);
	return a >= 0 && (a & dos::FA_DIREC);
}

// DEL of one file named without wildcards.
static int del_file(const char *filespec)
{
	dos::ffblk f;
	if (dos::findfirst(filespec, &f, 0) != 0) {
		complain("File not found");
		return 1;
	}
	return remove_one(filespec) ? 0 : 1;
}

// DEL of the ordinary files in directory dir (as written, with its
// separator, or empty) that pattern matches; the question first when it
// matches every name. The other files still go when one has to stay.
static int del_matching(const char *dir, const char *pattern)
{
	char fields[11];
	if ((dir[0] != '\0' && !is_directory(dir)) || dos::parse_name(pattern, fields) < 0) {
		complain("File not found");
		return 1;
	}
	bool every = true;
	for (char c : fields)
		every = every && c == '?';
	if (every && !all_files_confirmed())
		return 0;
	char path[TEXT_MAX * 2];
	dos::ffblk f;
	if (!join(path, sizeof path, dir, pattern))
		return 1;
	int status = 0;
	bool found = false;
	for (int r = dos::findfirst(path, &f, 0); r == 0; r = dos::findnext(&f)) {
		// A Linux file that DOS reads as a device is no file of DOS's: the
		// device stands in its place.
		char dev[DEVICE_MAX];
		if (device_of(f.ff_name, dev) != NO_DEVICE)
			continue;
		found = true;
		char target[TEXT_MAX * 2];
		if (join(target, sizeof target, dir, f.ff_name) && !remove_one(target))
			status = 1;
	}
	if (!found) {
		complain("File not found");
		return 1;
	}
	return status;
}

// DEL of a device's name (with any extension or wildcards after its dot):
// DOS deletes no device, and a Linux file of that name is none of its files.
static int del_device(const char *dir)
{
	if (dir[0] != '\0' && !is_directory(dir)) {
		complain("File not found");
		return 1;
	}
	complain("Access denied");
	return 1;
}

// DEL of a file name as given: wildcards, or a directory (a name ending at
// a separator or a drive included), which means every file in it.
static int del_spec(const char *filespec)
{
	const char *name = dos::name_part(filespec);
	size_t dir_len = size_t(name - filespec);
	char dir[TEXT_MAX + 1];
	memcpy(dir, filespec, dir_len);
	dir[dir_len] = '\0';
	char dev[DEVICE_MAX];
	if (device_of(filespec, dev) != NO_DEVICE)
		return del_device(dir);
	if (strpbrk(name, "*?") != nullptr)
		return del_matching(dir, name);
	if (name[0] == '\0')
		return del_matching(dir, "*.*");
	if (is_directory(filespec))
		return join(dir, sizeof dir, filespec, "\\") ? del_matching(dir, "*.*") : 1;
	return del_file(filespec);
}

int del(const char *tail)
{
	char filespec[TEXT_MAX] = "";
	int params = 0;
	const char *p = tail;
	for (;;) {
		while (delimiter(*p))
			p++;
		if (*p == '\0')
			break;
		const char *start = p;
		while (*p && !delimiter(*p))
			p++;
		char word[TEXT_MAX];
		size_t n = size_t(p - start) < sizeof word ? size_t(p - start) : sizeof word - 1;
		memcpy(word, start, n);
		word[n] = '\0';
		// The switch character: DEL here takes no switches.
		if (word[0] == '/') {
			complain("Invalid switch", word);
			return 1;
		}
		if (++params > 1) {
			complain("Too many parameters", word);
			return 1;
		}
		memcpy(filespec, word, n + 1);
	}
	if (params == 0) {
		complain("Required parameter missing");
		return 1;
	}
	return del_spec(filespec);
}

}  // namespace doscmd
