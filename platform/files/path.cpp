// path.cpp: DOS paths on the Linux filesystem: drives, case-insensitive lookup, the 8.3 cut, NUL.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos::detail {

static bool is_sep(char c)
{
	return c == '\\' || c == '/';
}

static bool same_ci(const char *a, const char *b)
{
	for (; *a && *b; a++, b++)
		if (dos::toupper(*a) != dos::toupper(*b))
			return false;
	return *a == *b;
}

// The first strlen(prefix) characters of s are prefix, case aside.
static bool same_ci_prefix(const char *s, const char *prefix)
{
	for (; *prefix; s++, prefix++)
		if (dos::toupper(*s) != dos::toupper(*prefix))
			return false;
	return true;
}

// Appends "/name" to the Linux path held in buf; false when it would not fit.
static bool join(char *buf, size_t size, const char *name, size_t len)
{
	size_t n = strlen(buf);
	bool slash = n > 0 && buf[n - 1] != '/';
	if (n + slash + len + 1 > size)
		return false;
	if (slash)
		buf[n++] = '/';
	memcpy(buf + n, name, len);
	buf[n + len] = '\0';
	return true;
}

// What drive letter d stands for: DOS_DRIVE_<d>, or for Z: the Linux root
// unless told otherwise, as Wine does; null when the drive is not mapped.
static const char *drive_value(char d)
{
	d = dos::toupper(d);
	if (d < 'A' || d > 'Z')
		return nullptr;
	char var[] = "DOS_DRIVE_?";
	var[sizeof var - 2] = d;
	const char *v = ::getenv(var);
	if ((v == nullptr || *v == '\0') && d == 'Z')
		return "/";
	return v == nullptr || *v == '\0' ? nullptr : v;
}

bool drive_root(char d, char *root, size_t size)
{
	const char *v = drive_value(d);
	return v != nullptr && copy_text(root, size, v);
}

// NUL, with or without an extension, as the len characters at name.
static bool is_nul_name(const char *name, size_t len)
{
	return len >= 3 && same_ci_prefix(name, "NUL") && (len == 3 || name[3] == '.');
}

bool is_nul_device(const char *name)
{
	return is_nul_name(name, strlen(name));
}

// Finds name in the directory held in dir[size]: exactly, then
// case-insensitively (the first in byte order when several differ only in
// case). The Linux name found goes to found[size]; dir is as it was after.
static bool find_entry(char *dir, size_t dir_size, const char *name, char *found, size_t size)
{
	size_t n = strlen(dir);
	struct stat st;
	bool exact = join(dir, dir_size, name, strlen(name)) && lstat(dir, &st) == 0;
	dir[n] = '\0';
	if (exact)
		return copy_text(found, size, name);

	DIR *d = opendir(dir[0] ? dir : ".");
	if (d == nullptr)
		return false;
	bool have = false;
	while (struct dirent *e = readdir(d)) {
		if (!same_ci(e->d_name, name))
			continue;
		if ((!have || strcmp(e->d_name, found) < 0) && copy_text(found, size, e->d_name))
			have = true;
	}
	closedir(d);
	return have;
}

static bool lookup(char *dir, size_t dir_size, const char *name, char *found, size_t size)
{
	if (find_entry(dir, dir_size, name, found, size))
		return true;
	char cut[16];
	return cut_83(name, cut, sizeof cut) && find_entry(dir, dir_size, cut, found, size);
}

// The drive whose root is the deepest one holding the working
// directory cwd (lowest letter on a tie); the part of cwd below that root
// goes to *below. 0 when no drive holds it.
static char current_drive(const char *cwd, const char **below)
{
	char best = 0;
	size_t best_len = 0;
	for (char d = 'A'; d <= 'Z'; d++) {
		char real[PATH_MAX];
		const char *root = drive_value(d);
		if (root == nullptr || realpath(root, real) == nullptr)
			continue;
		size_t n = strlen(real);
		if (n == 1)
			n = 0;  // "/" holds everything
		if (strncmp(cwd, real, n) != 0 || (cwd[n] != '/' && cwd[n] != '\0'))
			continue;
		if (best == 0 || n > best_len) {
			best = d;
			best_len = n;
		}
	}
	if (best)
		*below = cwd + best_len;
	return best;
}

// Steps p past the next component of a DOS path and its separators before
// it; false when no component is left.
static bool next_component(const char *&p, const char **start, size_t *len)
{
	while (is_sep(*p))
		p++;
	if (*p == '\0')
		return false;
	*start = p;
	while (*p && !is_sep(*p))
		p++;
	*len = size_t(p - *start);
	return true;
}

// Joins the components of the DOS path rest, as written, to the directory
// held in buf[size]. False for a path that only the walk can take: one with
// "." or "..", one whose last component is a device name (NUL), or one that
// does not fit.
static bool join_as_written(char *buf, size_t size, const char *rest)
{
	const char *start, *last = nullptr;
	size_t len, last_len = 0;
	for (const char *q = rest; next_component(q, &start, &len);) {
		if ((len == 1 && start[0] == '.') || (len == 2 && start[0] == '.' && start[1] == '.') ||
		    !join(buf, size, start, len))
			return false;
		last = start;
		last_len = len;
	}
	return buf[0] != '\0' && !(last && is_nul_name(last, last_len));
}

// The drive holding the working directory, whose real path goes to
// real[PATH_MAX] and the part below the drive's root to *below; 0 when none.
static char cwd_drive(char *real, const char **below)
{
	if (realpath(".", real) == nullptr)
		return 0;
	return current_drive(real, below);
}

// Whether the path rest (below its start) has a ".." component, which needs
// to know where the drive's root lies before it can climb.
static bool climbs(const char *rest)
{
	if (strstr(rest, "..") == nullptr)
		return false;  // the common case, at the cost of one search
	const char *start;
	size_t len;
	for (const char *q = rest; next_component(q, &start, &len);)
		if (len == 2 && start[0] == '.' && start[1] == '.')
			return true;
	return false;
}

// What the working directory's side of start_from starts from.
enum From {
	FROM_ROOT,     // "\\...": the root of the drive that holds the working directory
	FROM_DRIVE,    // "X:name": the working directory when it lies on drive X
	FROM_WORKING,  // "name": the working directory itself, on whichever drive holds it
};

// The working directory's side of start_from, apart so that its buffer is
// on the stack only for the paths that need it. FROM_DRIVE with drive X:
// the working directory into cur[size] when it lies on drive X, cur (X's
// root) unchanged otherwise. FROM_ROOT: the root of the drive that holds
// the working directory. FROM_WORKING: the working directory. *floor takes
// the length of the drive's root in cur. False when no drive holds the
// working directory (for FROM_ROOT and FROM_WORKING) or it does not fit.
[[gnu::noinline]] static bool cwd_start(From from, char drive, char *cur, size_t size, size_t *floor)
{
	char real[PATH_MAX];
	const char *below;
	char d = cwd_drive(real, &below);
	if (from == FROM_DRIVE && d != drive)
		return true;
	if (d == 0)
		return false;
	if (from == FROM_ROOT) {
		if (!drive_root(d, cur, size))
			return false;
		*floor = strlen(cur);
		return true;
	}
	// The realpath of the root is what cwd begins with; "/" is one character.
	*floor = below == real ? 1 : size_t(below - real);
	return copy_text(cur, size, real);
}

// The directory a DOS path starts from into cur[size], p moved past the
// drive, and the length of the drive's root at its start, which ".." never
// climbs above, into *floor: the drive's root, or for "X:name" the working
// directory when it lies on that drive; "/" for a Linux path; for "\\..."
// the root of the drive that holds the working directory. A path relative
// to the working directory starts from the empty text (the working
// directory as the kernel finds it, floor 0) unless it has a ".." to climb:
// then from the working directory's real path, on the drive that holds it.
// False when the drive is unmapped or no drive holds the working directory.
static bool start_from(const char *&p, char *cur, size_t size, size_t *floor)
{
	cur[0] = '\0';
	*floor = 0;
	if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
		char drive = dos::toupper(p[0]);
		if (!drive_root(drive, cur, size))
			return false;
		p += 2;
		*floor = strlen(cur);
		return is_sep(*p) || cwd_start(FROM_DRIVE, drive, cur, size, floor);
	}
	if (p[0] == '/') {
		*floor = 1;
		return copy_text(cur, size, "/");
	}
	if (p[0] == '\\')
		return cwd_start(FROM_ROOT, 0, cur, size, floor);
	return !climbs(p) || cwd_start(FROM_WORKING, 0, cur, size, floor);
}

// Whether the ".." components of path go above the root of the drive it
// starts on, by the text of the path as dot_step climbs: what DOS answers
// with "path not found", told apart for the message that says why.
bool climbs_above_root(const char *path)
{
	const char *p = path;
	char cur[PATH_MAX];
	size_t floor;
	if (path == nullptr || !climbs(path) || !start_from(p, cur, sizeof cur, &floor))
		return false;
	long depth = 0;
	const char *start;
	size_t len;
	for (const char *q = cur + floor; next_component(q, &start, &len);)
		depth++;
	for (const char *q = p; next_component(q, &start, &len);) {
		if (len == 2 && start[0] == '.' && start[1] == '.') {
			if (--depth < 0)
				return true;
		} else if (!(len == 1 && start[0] == '.')) {
			depth++;
		}
	}
	return false;
}

bool start_dir(const char *&p, char *cur, size_t size)
{
	size_t floor;
	return start_from(p, cur, size, &floor);
}

static bool only_separators(const char *p)
{
	while (is_sep(*p))
		p++;
	return *p == '\0';
}

static bool is_dot_name(const char *name)
{
	return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// "." stays where cur is; ".." goes up one, by the text of the path (a
// symbolic link walked into is left by the way it was entered), never above
// the first floor characters of cur: the drive's root, which has no parent
// in DOS, so the path is not found (ERROR_PATH_NOT_FOUND). False too when
// cur is no directory: a file has no "." or ".." in it, so, as on a DOS
// disk, the path is not found.
static bool dot_step(const char *name, char *cur, size_t floor)
{
	struct stat st;
	if (stat(cur[0] ? cur : ".", &st) != 0 || !S_ISDIR(st.st_mode))
		return false;
	if (strcmp(name, ".") == 0)
		return true;
	// A path relative to the working directory starts from its real path
	// when it climbs (start_from), so floor 0 never meets "..".
	if (floor == 0 || strlen(cur) <= floor)
		return false;
	char *slash = strrchr(cur, '/');
	if (slash == nullptr)
		return false;
	if (size_t(slash - cur) < floor)
		slash[1] = '\0';  // back at a root that ends in '/'
	else
		*slash = '\0';
	return true;
}

// The last component names nothing yet: linux_path, the directory walked so far,
// takes it as written, new as long as that directory exists.
static int new_name(char *linux_path, size_t size, const char *name)
{
	if (!join(linux_path, size, name, strlen(name)))
		return RESOLVE_FAILED;
	char *slash = strrchr(linux_path, '/');
	char *cut = slash == linux_path ? slash + 1 : slash;  // "/name" lies in "/"
	char kept = cut ? *cut : '\0';
	if (cut)
		*cut = '\0';
	struct stat st;
	bool dir = stat(cut ? linux_path : ".", &st) == 0 && S_ISDIR(st.st_mode);
	if (cut)
		*cut = kept;
	return dir ? RESOLVE_NEW : RESOLVE_FAILED;
}

// Each component of p in turn, from the directory held in linux_path[size] (floor
// its characters that ".." never climbs above): exactly, case-insensitively,
// then cut to 8.3.
static int walk(const char *p, char *linux_path, size_t size, size_t floor)
{
	const char *start;
	size_t len;
	while (next_component(p, &start, &len)) {
		char name[NAME_MAX + 1];
		if (len >= sizeof name)
			return RESOLVE_FAILED;
		memcpy(name, start, len);
		name[len] = '\0';
		bool last = only_separators(p);
		if (last && is_nul_device(name))
			return copy_text(linux_path, size, "/dev/null") ? RESOLVE_FOUND : RESOLVE_FAILED;
		if (is_dot_name(name)) {
			if (!dot_step(name, linux_path, floor))
				return RESOLVE_FAILED;
			continue;
		}
		char entry[NAME_MAX + 1];
		if (!lookup(linux_path, size, name, entry, sizeof entry))
			return last ? new_name(linux_path, size, name) : RESOLVE_FAILED;
		if (!join(linux_path, size, entry, strlen(entry)))
			return RESOLVE_FAILED;
	}
	if (linux_path[0] == '\0')
		return copy_text(linux_path, size, ".") ? RESOLVE_FOUND : RESOLVE_FAILED;
	return RESOLVE_FOUND;
}

bool written_path(const char *path, char *linux_path, size_t size)
{
	const char *p = path;
	size_t floor;
	return path != nullptr && *path != '\0' && start_from(p, linux_path, size, &floor) &&
	       join_as_written(linux_path, size, p);
}

int walk_path(const char *path, char *linux_path, size_t size)
{
	const char *p = path;
	size_t floor;
	if (path == nullptr || *path == '\0' || !start_from(p, linux_path, size, &floor))
		return RESOLVE_FAILED;
	return walk(p, linux_path, size, floor);
}

int resolve_path(const char *path, char *linux_path, size_t size)
{
	const char *p = path;
	size_t floor;
	if (path == nullptr || *path == '\0' || !start_from(p, linux_path, size, &floor))
		return RESOLVE_FAILED;
	size_t start = strlen(linux_path);
	struct stat st;
	if (join_as_written(linux_path, size, p) && lstat(linux_path, &st) == 0)
		return RESOLVE_FOUND;
	linux_path[start] = '\0';
	return walk(p, linux_path, size, floor);
}

int open_entry(const char *path, int flags, char *linux_path, size_t size)
{
	int fd = -1;
	if (written_path(path, linux_path, size)) {
		fd = open_as_is(linux_path, flags);
		if (fd >= 0 || errno != ENOENT)
			return fd;
	}
	if (walk_path(path, linux_path, size) != RESOLVE_FOUND) {
		errno = ENOENT;
		return -1;
	}
	return open_as_is(linux_path, flags);
}

}  // namespace dos::detail

namespace dos {

char *getcwd(char *buf, int size)
{
	char real[PATH_MAX];
	const char *below;
	if (buf == nullptr || size <= 0)
		return nullptr;
	char d = detail::cwd_drive(real, &below);
	if (d == 0)
		return nullptr;
	size_t need = 3 + strlen(below) - (below[0] == '/' ? 1 : 0);
	if (need > size_t(size) - 1)
		return nullptr;
	size_t n = 0;
	buf[n++] = d;
	buf[n++] = ':';
	buf[n++] = '\\';
	for (const char *q = below[0] == '/' ? below + 1 : below; *q; q++)
		buf[n++] = *q == '/' ? '\\' : toupper(*q);
	buf[n] = '\0';
	return buf;
}

const char *name_part(const char *path)
{
	const char *name = path;
	for (const char *p = path; *p; p++)
		if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1))
			name = p + 1;
	return name;
}

}  // namespace dos
