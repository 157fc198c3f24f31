// attributes.cpp: DOS attributes of Linux files: user.DOSATTRIB in its neighbours' forms, DOSBox-X's side files, the archive bit.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos::detail {

// The attribute Samba, Wine and DOS emulators keep beside a file.
static const char DOSATTRIB[] = "user.DOSATTRIB";

// DOSBox-X keeps hidden, system and a non-default archive bit of NAME in
// the length of this file beside it, .DBLOCALFILE_ATR_NAME.
static const char SIDE_PREFIX[] = ".DBLOCALFILE_ATR_";
enum : unsigned {
	SIDE_ARCHIVE_DIFFERS = 1,  // a file is archived by default, a directory is not
	SIDE_HIDDEN = 2,
	SIDE_SYSTEM = 4,
};

static uint32_t le32(const unsigned char *p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static int hex_digit(unsigned char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// "0x<hex>", the whole value, or with one NUL after it.
static bool text_attrib(const unsigned char *v, size_t n, uint32_t &attrib)
{
	if (n > 0 && v[n - 1] == '\0')
		n--;
	if (n < 3 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X'))
		return false;
	uint32_t a = 0;
	for (size_t i = 2; i < n; i++) {
		int d = hex_digit(v[i]);
		if (d < 0 || a > 0x0FFFFFFF)
			return false;
		a = a << 4 | uint32_t(d);
	}
	attrib = a;
	return true;
}

// The binary record: an empty hex text, the version twice (16 bits each, at
// bytes 2 and 4), the valid flags at 8 and the attribute at 12.
static bool record_attrib(const unsigned char *v, size_t n, uint32_t &attrib)
{
	if (n < 16 || v[0] != '\0')
		return false;
	unsigned version = v[2] | v[3] << 8;
	if (version < 3 || version > 5 || v[4] != v[2] || v[5] != v[3])
		return false;
	if ((le32(v + 8) & 0x1) == 0)
		return false;  // the record keeps other things, not the attribute
	attrib = le32(v + 12);
	return true;
}

bool decode_dosattrib(const unsigned char *value, size_t n, uint32_t &attrib)
{
	if (n > DOSATTRIB_MAX)
		return false;
	return text_attrib(value, n, attrib) || record_attrib(value, n, attrib);
}

// What stat says, and the stored attribute (size n, -1 for none) on top:
// read-only either way, hidden also by a dot name, directory only by stat.
static uint8_t attrib_of(const char *name, const struct stat &st, const unsigned char *v, ssize_t n)
{
	uint8_t a = S_ISDIR(st.st_mode) ? FA_DIREC : FA_ARCH;
	if ((st.st_mode & 0222) == 0)
		a |= FA_RDONLY;
	uint32_t stored;
	if (n >= 0 && decode_dosattrib(v, size_t(n), stored))
		a = uint8_t((a & (FA_DIREC | FA_RDONLY)) | (stored & (FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH)));
	if (name[0] == '.')
		a |= FA_HIDDEN;
	return a;
}

// The side file of the entry linux_path into side[size]; false when it does not fit.
static bool side_path(const char *linux_path, char *side, size_t size)
{
	const char *name = base_name(linux_path);
	size_t dir = size_t(name - linux_path), prefix = sizeof SIDE_PREFIX - 1, n = strlen(name);
	if (dir + prefix + n + 1 > size)
		return false;
	memcpy(side, linux_path, dir);
	memcpy(side + dir, SIDE_PREFIX, prefix);
	memcpy(side + dir + prefix, name, n + 1);
	return true;
}

// The bits of the side file of linux_path, or -1 when it has none.
static int side_bits(const char *linux_path, char *side, size_t size)
{
	struct stat st;
	if (!side_path(linux_path, side, size) || ::stat(side, &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	return st.st_size > 7 ? -1 : int(st.st_size);
}

// The side file's word on top of a: hidden and system added (a file hidden
// either way stays hidden), the archive bit as it keeps it.
static uint8_t with_side(uint8_t a, int bits, bool directory)
{
	if (bits < 0)
		return a;
	if (bits & SIDE_HIDDEN)
		a |= FA_HIDDEN;
	if (bits & SIDE_SYSTEM)
		a |= FA_SYSTEM;
	bool differs = (bits & SIDE_ARCHIVE_DIFFERS) != 0;
	return directory == differs ? uint8_t(a | FA_ARCH) : uint8_t(a & ~FA_ARCH);
}

uint8_t entry_attrib(const char *linux_path, const char *name, const struct stat &st)
{
	unsigned char v[DOSATTRIB_MAX];
	ssize_t n = getxattr(linux_path, DOSATTRIB, v, sizeof v);
	char side[PATH_MAX];
	return with_side(attrib_of(name, st, v, n), side_bits(linux_path, side, sizeof side),
	                 S_ISDIR(st.st_mode));
}

uint8_t open_attrib(int fd, const struct stat &st)
{
	unsigned char v[DOSATTRIB_MAX];
	ssize_t n = fgetxattr(fd, DOSATTRIB, v, sizeof v);
	return attrib_of("", st, v, n);
}

uint8_t side_attrib(const char *linux_path, const struct stat &st)
{
	char side[PATH_MAX];
	int bits = side_bits(linux_path, side, sizeof side);
	return bits < 0 ? 0 : with_side(0, bits, S_ISDIR(st.st_mode)) & (FA_HIDDEN | FA_SYSTEM);
}

// The text form again, with the archive bit: as many digits as it takes,
// the case of the 'x' and a trailing NUL kept.
static size_t archived_text(const unsigned char *v, size_t n, uint32_t a, unsigned char *out)
{
	bool nul = v[n - 1] == '\0';
	char digits[8];
	size_t k = 0;
	a |= FA_ARCH;
	do
		digits[k++] = "0123456789abcdef"[a & 0xF];
	while ((a >>= 4) != 0);
	size_t m = 0;
	out[m++] = '0';
	out[m++] = v[1];
	while (k > 0)
		out[m++] = uint8_t(digits[--k]);
	if (nul)
		out[m++] = '\0';
	return m;
}

// user.DOSATTRIB of the file open as fd, when it holds an attribute without
// the archive bit: the same form with it.
static void archive_stored(int fd)
{
	unsigned char v[DOSATTRIB_MAX], out[16];
	ssize_t n = fgetxattr(fd, DOSATTRIB, v, sizeof v);
	uint32_t a;
	if (n < 0 || !decode_dosattrib(v, size_t(n), a) || (a & FA_ARCH))
		return;
	if (text_attrib(v, size_t(n), a)) {
		size_t m = archived_text(v, size_t(n), a, out);
		fsetxattr(fd, DOSATTRIB, out, m, XATTR_REPLACE);
		return;
	}
	a |= FA_ARCH;
	for (int i = 0; i < 4; i++)
		v[12 + i] = uint8_t(a >> (8 * i));
	fsetxattr(fd, DOSATTRIB, v, size_t(n), XATTR_REPLACE);
}

// The side file of a regular file that says "not archived": one byte
// shorter, as DOSBox-X's own ATTRIB +A leaves it.
static void archive_side(const char *linux_path)
{
	char side[PATH_MAX];
	int bits = side_bits(linux_path, side, sizeof side);
	if (bits < 0 || !(bits & SIDE_ARCHIVE_DIFFERS))
		return;
	int r;
	do
		r = ::truncate(side, bits & ~int(SIDE_ARCHIVE_DIFFERS));
	while (r != 0 && errno == EINTR);
}

void mark_archived(int fd, const char *linux_path)
{
	archive_stored(fd);
	if (linux_path != nullptr)
		archive_side(linux_path);
}

}  // namespace dos::detail
