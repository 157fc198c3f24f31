// where.cpp: where a DOS path lands on the Linux side, and why no readable file stands there, for a message that names both; any text as a message may show it.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// A Linux path relative to the working directory, named in full for a
// sysop who does not know where the host ran the program; emptied when
// that does not fit.
static void in_full(char *linux_path, size_t size)
{
	char cwd[PATH_MAX], rel[PATH_MAX];
	if (linux_path[0] == '\0' || linux_path[0] == '/' || ::getcwd(cwd, sizeof cwd) == nullptr)
		return;
	if (!detail::copy_text(rel, sizeof rel, strcmp(linux_path, ".") == 0 ? "" : linux_path) ||
	    dos::format(linux_path, size, "%s/%s", cwd, rel) >= int(size))
		linux_path[0] = '\0';
}

// Why path has no starting directory: its drive is unmapped, or no drive
// holds the working directory that "\\..." starts from.
static void no_start(const char *path, char *why, size_t size)
{
	char d = path[0] != '\0' && path[1] == ':' ? dos::toupper(path[0]) : 0;
	if (d < 'A' || d > 'Z') {
		detail::copy_text(why, size, "no drive holds the working directory");
		return;
	}
	char var[] = "DOS_DRIVE_?";
	var[sizeof var - 2] = d;
	const char *v = ::getenv(var);
	dos::format(why, size, "drive %c: is not mapped (%s is %s)", d, var, v ? "empty" : "not set");
}

// Why the Linux entry at linux_path is no ordinary file that opens for reading;
// false when it is one.
static bool no_file(const char *linux_path, char *why, size_t size)
{
	struct stat st;
	const char *w = nullptr;
	if (::stat(linux_path, &st) != 0)
		w = errno == ENOENT ? "no such file" : strerror(errno);
	else if (S_ISDIR(st.st_mode))
		w = "is a directory";
	else if (S_ISFIFO(st.st_mode))
		w = "is a FIFO";
	else if (S_ISSOCK(st.st_mode))
		w = "is a socket";
	else if (!S_ISREG(st.st_mode))
		w = "is a device, not a file";
	else if (detail::entry_attrib(linux_path, detail::base_name(linux_path), st) & FA_HIDDEN)
		w = "is a hidden file";
	else if (detail::entry_attrib(linux_path, detail::base_name(linux_path), st) & FA_SYSTEM)
		w = "is a system file";
	else if (faccessat(AT_FDCWD, linux_path, R_OK, AT_EACCESS) != 0)
		w = errno == EACCES ? "cannot be read (permission denied)" : strerror(errno);
	if (w != nullptr)
		detail::copy_text(why, size, w);
	return w != nullptr;
}

int where(const char *path, char *linux_path, int linux_size, char *why, int why_size)
{
	if (linux_size <= 0 || why_size <= 0)
		return -1;
	linux_path[0] = '\0';
	why[0] = '\0';
	size_t hs = size_t(linux_size), ws = size_t(why_size);
	if (path == nullptr || *path == '\0') {
		detail::copy_text(why, ws, "no name");
		return -1;
	}
	char root[PATH_MAX];
	const char *p = path;
	if (!detail::start_dir(p, root, sizeof root)) {
		no_start(path, why, ws);
		return -1;
	}
	int r = detail::resolve_path(path, linux_path, hs);
	if (r == detail::RESOLVE_FAILED && detail::climbs_above_root(path)) {
		linux_path[0] = '\0';
		detail::copy_text(why, ws, "\"..\" climbs above the root of its drive");
	} else if (r == detail::RESOLVE_FAILED) {
		if (!detail::written_path(path, linux_path, hs))
			linux_path[0] = '\0';
		detail::copy_text(why, ws,
		                  linux_path[0] ? "a directory on the way is missing" : "the path is too long");
	} else if (r == detail::RESOLVE_NEW) {
		detail::copy_text(why, ws, "no such file");
	} else {
		no_file(linux_path, why, ws);
	}
	in_full(linux_path, hs);
	struct stat st;
	if (r == detail::RESOLVE_FOUND && ::stat(linux_path, &st) == 0 && S_ISCHR(st.st_mode))
		return 1;  // a text stream reads it, a handle never opens it
	return why[0] ? -1 : 0;
}

// The length of the printable UTF-8 character at s, 0 when s starts no
// such character: a control character (C0, DEL, C1), a line or paragraph
// separator (U+2028, U+2029), or bytes that are no valid UTF-8 (a stray
// continuation byte, a cut sequence, an overlong form, a surrogate, past
// U+10FFFF).
static size_t printable_at(const unsigned char *s)
{
	unsigned c = s[0];
	if (c >= 0x20 && c < 0x7F)
		return 1;
	size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
	if (n == 0)
		return 0;
	unsigned long cp = c & (0x7F >> n);
	for (size_t i = 1; i < n; i++) {
		if ((s[i] & 0xC0) != 0x80)
			return 0;
		cp = cp << 6 | (s[i] & 0x3F);
	}
	static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
	if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
		return 0;
	if (cp <= 0x9F || cp == 0x2028 || cp == 0x2029)
		return 0;
	return n;
}

const char *visible(const char *text, char *buf, int size)
{
	if (size <= 0)
		return buf;
	size_t room = size_t(size), out = 0;
	const unsigned char *s = reinterpret_cast<const unsigned char *>(text ? text : "");
	while (*s) {
		size_t n = printable_at(s);
		// A character, or one byte's escape, goes in whole or not at all.
		if (out + (n > 0 ? n : 4) >= room)
			break;
		if (n > 0) {
			memcpy(buf + out, s, n);
			out += n;
			s += n;
		} else {
			dos::format(buf + out, room - out, "\\x%02x", *s++);
			out += 4;
		}
	}
	buf[out] = '\0';
	return buf;
}

}  // namespace dos
