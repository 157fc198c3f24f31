// find.cpp: DOS find-first and find-next over Linux directories, with DOS attributes and wildcards.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

namespace {

// Searches still running. A record names its slot and the slot's generation
// in ff_reserved, so a stale record cannot continue someone else's search.
// The directory's Linux path is on the heap beside the directory stream
// (which is there too), while the search runs.
struct Search {
	DIR *dir;
	uint32_t gen;
	int attrib;
	char pattern[11];
	char *path;
};

}  // namespace

// What the search service remembers between calls.
static struct {
	Search table[4];        // four at once; a fifth takes the oldest one's place
	uint32_t next_gen = 1;  // the generation the next search takes; 0 is never one
} searches;

static const char RECORD_MAGIC = 'F';

// Attribute 0 finds ordinary files; hidden, system and directory entries
// only when the search asks for them.
static bool wanted(uint8_t a, int attrib)
{
	return (a & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~attrib) == 0;
}

static void pack_time(time_t t, ffblk *f)
{
	struct tm tm;
	if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) {
		f->ff_fdate = (1 << 5) | 1;  // before 1980: the FAT epoch
		f->ff_ftime = 0;
		return;
	}
	if (tm.tm_year > 80 + 127) {
		// After 2107 the year field's 7 bits would wrap to 1980: the last
		// moment FAT can hold.
		f->ff_fdate = uint16_t((127 << 9) | (12 << 5) | 31);
		f->ff_ftime = uint16_t((23 << 11) | (59 << 5) | 29);
		return;
	}
	f->ff_fdate = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
	f->ff_ftime = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Fills the record for a Linux entry whose stat is st; false when it is not
// to be found.
static bool fill(const char *linux_path, const char *name, const struct stat &st, int attrib, ffblk *f)
{
	if (!(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
		return false;
	uint8_t a = detail::entry_attrib(linux_path, name, st);
	if (!wanted(a, attrib))
		return false;
	f->ff_attrib = a;
	pack_time(st.st_mtime, f);
	f->ff_fsize = st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
	size_t i = 0;
	for (; name[i] && i < sizeof f->ff_name - 1; i++)
		f->ff_name[i] = toupper(name[i]);
	f->ff_name[i] = '\0';
	return true;
}

static void end_search(Search &s)
{
	if (s.dir)
		closedir(s.dir);
	s.dir = nullptr;
	free(s.path);
	s.path = nullptr;
}

// The search's directory, linux_path its Linux path: opened, the path kept.
static bool open_directory(Search &s, const char *linux_path)
{
	size_t n = strlen(linux_path) + 1;
	s.path = static_cast<char *>(malloc(n));
	if (s.path == nullptr)
		return false;
	memcpy(s.path, linux_path, n);
	s.dir = opendir(linux_path);
	if (s.dir == nullptr)
		end_search(s);
	return s.dir != nullptr;
}

static int scan(Search &s, ffblk *f)
{
	while (struct dirent *e = readdir(s.dir)) {
		char fcb[11];
		if (!detail::fcb_name(e->d_name, fcb, false) || !detail::fcb_match(s.pattern, fcb))
			continue;
		char linux_path[PATH_MAX];
		if (dos::format(linux_path, sizeof linux_path, "%s/%s", s.path, e->d_name) >= int(sizeof linux_path))
			continue;
		ffblk found = *f;
		struct stat st;
		if (stat(linux_path, &st) == 0 && fill(linux_path, e->d_name, st, s.attrib, &found)) {
			*f = found;
			return 0;
		}
	}
	end_search(s);
	return -1;
}

// A name without wildcards finds the entry it resolves to: the path as
// written, in one lookup, or else the walk.
static int find_named(const char *path, ffblk *f, int attrib)
{
	char linux_path[PATH_MAX];
	struct stat st;
	bool found = detail::written_path(path, linux_path, sizeof linux_path) && stat(linux_path, &st) == 0;
	if (!found && (detail::walk_path(path, linux_path, sizeof linux_path) != detail::RESOLVE_FOUND ||
	               stat(linux_path, &st) != 0))
		return -1;
	return fill(linux_path, detail::base_name(linux_path), st, attrib, f) ? 0 : -1;
}

// The directory part of path, up to name, into dir[size]: "." (on its drive)
// when there is none. False when it does not fit.
static bool directory_of(const char *path, const char *name, char *dir, size_t size)
{
	size_t n = size_t(name - path);
	if (n + 2 > size)
		return false;
	memcpy(dir, path, n);
	if (n == 0 || (n == 2 && dir[1] == ':'))
		dir[n++] = '.';
	dir[n] = '\0';
	return true;
}

static bool has_wildcard(const char *name)
{
	for (; *name; name++)
		if (*name == '*' || *name == '?')
			return true;
	return false;
}

// A free slot, else the oldest search, which its owner abandoned.
static Search &free_slot()
{
	Search *slot = &searches.table[0];
	for (Search &s : searches.table) {
		if (s.dir == nullptr)
			return s;
		if (s.gen < slot->gen)
			slot = &s;
	}
	end_search(*slot);
	return *slot;
}

int findfirst(const char *path, ffblk *f, int attrib)
{
	memset(f->ff_reserved, 0, sizeof f->ff_reserved);
	const char *name = name_part(path);
	if (!has_wildcard(name))
		return find_named(path, f, attrib);
	char pattern[11], dir[PATH_MAX], linux_path[PATH_MAX];
	if (!detail::fcb_name(name, pattern, true) || !directory_of(path, name, dir, sizeof dir) ||
	    detail::resolve_path(dir, linux_path, sizeof linux_path) != detail::RESOLVE_FOUND)
		return -1;
	Search &slot = free_slot();
	if (!open_directory(slot, linux_path))
		return -1;
	slot.gen = searches.next_gen++;
	slot.attrib = attrib;
	memcpy(slot.pattern, pattern, sizeof pattern);
	f->ff_reserved[0] = RECORD_MAGIC;
	f->ff_reserved[1] = char(&slot - searches.table);
	memcpy(f->ff_reserved + 2, &slot.gen, sizeof slot.gen);
	return scan(slot, f);
}

int findnext(ffblk *f)
{
	if (f->ff_reserved[0] != RECORD_MAGIC)
		return -1;
	unsigned i = (unsigned char)f->ff_reserved[1];
	uint32_t gen;
	memcpy(&gen, f->ff_reserved + 2, sizeof gen);
	if (i >= sizeof searches.table / sizeof searches.table[0] || searches.table[i].dir == nullptr ||
	    searches.table[i].gen != gen)
		return -1;
	return scan(searches.table[i], f);
}

}  // namespace dos
