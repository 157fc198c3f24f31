// commands.cpp: ECHO and DEL/ERASE as DOS gives them: wildcards, ordinary files only, the "*.*" question.
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "doscmd/doscmd.h"
#include "platform/files/files.h"

static bool blank(char c)
{
	return c == ' ' || c == '\t';
}

// What separates the parameters of a DOS command.
static bool delimiter(char c)
{
	return blank(c) || c == ',' || c == ';' || c == '=';
}

static bool same_word(const char *s, size_t n, const char *word)
{
	if (strlen(word) != n)
		return false;
	for (size_t i = 0; i < n; i++) {
		char c = (s[i] >= 'a' && s[i] <= 'z') ? char(s[i] - 'a' + 'A') : s[i];
		if (c != word[i])
			return false;
	}
	return true;
}

namespace doscmd {

int echo(const char *tail)
{
	// "ECHO." is DOS's way to an empty line.
	if (*tail == '.') {
		printf("%s\n", tail + 1);
		return 0;
	}
	while (blank(*tail))
		tail++;
	size_t n = strlen(tail);
	size_t word = n;
	while (word > 0 && blank(tail[word - 1]))
		word--;
	if (word == 0)
		printf("ECHO is on\n");
	else if (!same_word(tail, word, "ON") && !same_word(tail, word, "OFF"))
		printf("%s\n", tail);  // trailing blanks stay, as DOS writes them
	return 0;
}

}  // namespace doscmd

// Asks before every file of a directory goes. End of input means no; any
// answer but Y or N asks again.
static bool all_files_confirmed()
{
	printf("All files in directory will be deleted!\n");
	bool typed = isatty(STDIN_FILENO);
	for (;;) {
		printf("Are you sure (Y/N)?");
		doscmd::flush_output();
		char line[doscmd::TEXT_MAX];
		if (fgets(line, sizeof line, stdin) == nullptr) {
			if (!typed)
				printf("\n");
			return false;
		}
		// The rest of an overlong answer is no further answer.
		if (strchr(line, '\n') == nullptr) {
			int c;
			while ((c = getchar()) != EOF && c != '\n') {
			}
		}
		const char *p = line;
		while (blank(*p))
			p++;
		char c = *p == '\n' ? '\0' : *p;
		// Input from a pipe or a file is shown, as DOS echoes what it reads.
		if (!typed) {
			if (c)
				putchar(c);
			printf("\n");
		}
		if (c == 'Y' || c == 'y')
			return true;
		if (c == 'N' || c == 'n')
			return false;
	}
}

// Deletes the file a DOS path names when it is an ordinary file, checked
// again on the host entry itself: its search name is upper case and may
// stand for more than one host name. false when it had to stay ("Access
// denied").
static bool remove_one(const char *dos_path)
{
	char host[PATH_MAX];
	struct stat st;
	if (dos::detail::resolve_path(dos_path, host, sizeof host) != dos::detail::RESOLVE_FOUND ||
	    stat(host, &st) != 0 || !S_ISREG(st.st_mode))
		return true;
	const char *slash = strrchr(host, '/');
	uint8_t a = dos::detail::host_attrib(host, slash ? slash + 1 : host, st);
	if (a & (dos::FA_HIDDEN | dos::FA_SYSTEM))
		return true;
	if ((a & dos::FA_RDONLY) || unlink(host) != 0) {
		doscmd::complain("Access denied");
		return false;
	}
	return true;
}

static int del_spec(const char *filespec)
{
	size_t len = strlen(filespec), last = 0;
	for (size_t i = 0; i < len; i++)
		if (filespec[i] == '\\' || filespec[i] == '/' || (i == 1 && filespec[i] == ':'))
			last = i + 1;
	char dir[PATH_MAX], name[PATH_MAX];
	if (last >= sizeof dir || len - last >= sizeof name)
		return 1;
	memcpy(dir, filespec, last);
	dir[last] = '\0';
	memcpy(name, filespec + last, len - last + 1);

	bool wild = strpbrk(name, "*?") != nullptr;
	char host[PATH_MAX];
	struct stat st;
	if (!wild) {
		// A directory, or a path ending at a separator or a drive, means
		// every file in it.
		if (name[0] == '\0') {
			snprintf(name, sizeof name, "*.*");
			wild = true;
		} else if (dos::detail::resolve_path(filespec, host, sizeof host) == dos::detail::RESOLVE_FOUND &&
		           stat(host, &st) == 0 && S_ISDIR(st.st_mode)) {
			if (snprintf(dir, sizeof dir, "%s\\", filespec) >= int(sizeof dir))
				return 1;
			snprintf(name, sizeof name, "*.*");
			wild = true;
		}
	}

	dos::ffblk f;
	if (!wild) {
		if (dos::findfirst(filespec, &f, 0) != 0) {
			doscmd::complain("File not found");
			return 1;
		}
		return remove_one(filespec) ? 0 : 1;
	}

	char fcb[11];
	bool dir_ok = dir[0] == '\0' ||
	              (dos::detail::resolve_path(dir, host, sizeof host) == dos::detail::RESOLVE_FOUND &&
	               stat(host, &st) == 0 && S_ISDIR(st.st_mode));
	if (!dir_ok || !dos::detail::fcb_name(name, fcb, true)) {
		doscmd::complain("File not found");
		return 1;
	}
	bool every = true;
	for (char c : fcb)
		every = every && c == '?';
	if (every && !all_files_confirmed())
		return 0;

	char pattern[PATH_MAX];
	if (snprintf(pattern, sizeof pattern, "%s%s", dir, name) >= int(sizeof pattern))
		return 1;
	if (dos::findfirst(pattern, &f, 0) != 0) {
		doscmd::complain("File not found");
		return 1;
	}
	// The other files still go when one has to stay.
	int status = 0;
	do {
		char target[PATH_MAX];
		if (snprintf(target, sizeof target, "%s%s", dir, f.ff_name) < int(sizeof target) &&
		    !remove_one(target))
			status = 1;
	} while (dos::findnext(&f) == 0);
	return status;
}

namespace doscmd {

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
