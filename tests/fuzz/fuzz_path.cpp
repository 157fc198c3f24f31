// fuzz_path.cpp: the DOS path resolver, 8.3 name fields, wildcard match, directory search and stored attributes.
//
// Input: one byte choosing the case, one byte of output size, then text (or,
// for the stored attribute, the value's bytes).
// Resolving runs against a small fixed tree behind drive C:, which is also
// the working directory; a FOUND Linux path must exist, a NEW one must sit in
// an existing directory, and every result must be terminated inside the
// buffer it was given.
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "tests/fuzz/fuzz.h"

using namespace dos::detail;

// The fixed tree: names in mixed case, a pair that differs only in case, a
// long name that DOS sees cut to 8.3, hidden and dotted names, a subdirectory.
static const char *const tree[] = {
	"CALLER1", "caller2", "Caller2",       "CALLER1000",   "PCBOARD.DAT",
	".hidden", "a.b.c",   "NODES/LOG.TXT", "NODES/deep/x", "with space",
};

static void make_tree()
{
	static bool made = false;
	if (made)
		return;
	made = true;
	std::string root = fuzz::scratch() + "/c";
	mkdir(root.c_str(), 0755);
	mkdir((root + "/NODES").c_str(), 0755);
	mkdir((root + "/NODES/deep").c_str(), 0755);
	for (const char *name : tree)
		fuzz::put_file(root + "/" + name, "x", 1);
	setenv("DOS_DRIVE_C", root.c_str(), 1);
	setenv("DOS_DRIVE_D", (root + "/NODES").c_str(), 1);
	// Z: would be the machine's root: it is the tree too, so that no input
	// wanders through the whole Linux filesystem.
	setenv("DOS_DRIVE_Z", root.c_str(), 1);
	if (chdir(root.c_str()) != 0)
		abort();
}

// Whether the Linux path has a ".." component, by which it would climb.
static bool has_dot_dot(const char *linux_path)
{
	for (const char *p = linux_path; (p = strstr(p, "..")) != nullptr; p += 2)
		if ((p == linux_path || p[-1] == '/') && (p[2] == '/' || p[2] == '\0'))
			return true;
	return false;
}

// A DOS path (not a Linux path, which may name anything) lands inside the
// tree: on drive C:, D: or Z:, all within it, or below the working
// directory, which is its root, and never by a "..".
static void check_inside(const std::string &path, const char *linux_path)
{
	if (path[0] == '/' || strcmp(linux_path, "/dev/null") == 0)
		return;
	const std::string &root = fuzz::scratch();
	FUZZ_CHECK(!has_dot_dot(linux_path), "%s climbs: %s", path.c_str(), linux_path);
	FUZZ_CHECK(linux_path[0] != '/' || strncmp(linux_path, root.c_str(), root.size()) == 0,
	           "%s lands outside the drives: %s", path.c_str(), linux_path);
}

static void check_resolve(const std::string &path, size_t size, bool dos_path)
{
	char *linux_path = static_cast<char *>(malloc(size));
	memset(linux_path, 0xA5, size);
	int r = resolve_path(path.c_str(), linux_path, size);
	FUZZ_CHECK(r == RESOLVE_FAILED || r == RESOLVE_FOUND || r == RESOLVE_NEW, "result %d", r);
	if (r != RESOLVE_FAILED) {
		FUZZ_CHECK(strnlen(linux_path, size) < size, "Linux path not terminated in %zu bytes", size);
		if (dos_path)
			check_inside(path, linux_path);
		struct stat st;
		if (r == RESOLVE_FOUND)
			FUZZ_CHECK(lstat(linux_path, &st) == 0, "FOUND but missing: %s", linux_path);
		if (r == RESOLVE_NEW) {
			FUZZ_CHECK(lstat(linux_path, &st) != 0, "NEW but present: %s", linux_path);
			std::string dir(linux_path);
			size_t slash = dir.rfind('/');
			dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
			FUZZ_CHECK(stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode), "NEW outside a directory: %s",
			           linux_path);
		}
	}
	free(linux_path);
}

static bool fcb(const std::string &name, char out[11], bool wildcards)
{
	// Exactly 11 bytes, so a longer fill is caught.
	char *buf = static_cast<char *>(malloc(11));
	bool ok = fcb_name(name.c_str(), buf, wildcards);
	memcpy(out, buf, 11);
	free(buf);
	if (ok)
		for (int i = 0; i < 11; i++)
			FUZZ_CHECK(out[i] != '\0' && !(out[i] >= 'a' && out[i] <= 'z'), "field byte %d is 0x%02x", i,
			           (unsigned char)out[i]);
	return ok;
}

// Whether s is UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
static bool utf8(const char *s)
{
	const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
	while (*p) {
		unsigned c = *p;
		size_t n = c < 0x80                 ? 0
		           : c >= 0xC2 && c <= 0xDF ? 1
		           : c >= 0xE0 && c <= 0xEF ? 2
		           : c >= 0xF0 && c <= 0xF4 ? 3
		                                    : 9;
		if (n == 9)
			return false;
		unsigned v = n == 0 ? c : c & (0x3F >> n);
		for (size_t i = 1; i <= n; i++) {
			if ((p[i] & 0xC0) != 0x80)
				return false;
			v = (v << 6) | (p[i] & 0x3F);
		}
		if ((n == 2 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) ||
		    (n == 3 && (v < 0x10000 || v > 0x10FFFF)))
			return false;
		p += n + 1;
	}
	return true;
}

static void check_names(const std::string &pattern, const std::string &name)
{
	// The 8.3 cut keeps a UTF-8 name UTF-8.
	char cut[16];
	if (cut_83(name.c_str(), cut, sizeof cut) && utf8(name.c_str()))
		FUZZ_CHECK(utf8(cut), "the cut of a UTF-8 name is none");
	char p[11], n[11], n_as_pattern[11], all[11];
	bool pat_ok = fcb(pattern, p, true);
	bool name_ok = fcb(name, n, false);
	if (pat_ok)
		FUZZ_CHECK(fcb_match(p, p), "a pattern does not match itself");
	if (name_ok) {
		// A valid name is a valid pattern with the same fields.
		FUZZ_CHECK(fcb(name, n_as_pattern, true), "name valid, pattern not");
		FUZZ_CHECK(memcmp(n, n_as_pattern, 11) == 0, "name and pattern fields differ");
		FUZZ_CHECK(fcb_match(n, n), "a name does not match itself");
		FUZZ_CHECK(fcb("*.*", all, true) && fcb_match(all, n), "*.* misses a name");
		for (int i = 0; i < 11; i++)
			FUZZ_CHECK(n[i] != '?', "a name field holds '?'");
	}
	if (pat_ok && name_ok) {
		bool m = fcb_match(p, n);
		bool want = true;
		for (int i = 0; i < 11; i++)
			want = want && (p[i] == '?' || p[i] == n[i]);
		FUZZ_CHECK(m == want, "match disagrees with the fields");
	}
}

static void check_find(const std::string &pattern)
{
	dos::ffblk f;
	memset(&f, 0xA5, sizeof f);
	int found = 0;
	for (int r = dos::findfirst(pattern.c_str(), &f, 0); r == 0 && found < 64;
	     r = dos::findnext(&f), found++) {
		FUZZ_CHECK(strnlen(f.ff_name, sizeof f.ff_name) < sizeof f.ff_name, "ff_name not terminated");
		FUZZ_CHECK((f.ff_attrib & (dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM)) == 0,
		           "attribute 0 found 0x%02x", f.ff_attrib);
		FUZZ_CHECK(f.ff_fsize >= 0, "size %d", f.ff_fsize);
	}
	// Abandoned searches are reclaimed; end this one so the table stays free.
	while (found < 64 && dos::findnext(&f) == 0)
		found++;
}

// The stored attribute: decoded from exactly its bytes, the same as the
// readers see it on a file, and the two forms decode as they are written.
static void check_dosattrib(const uint8_t *data, size_t n)
{
	unsigned char *v = static_cast<unsigned char *>(malloc(n ? n : 1));
	memcpy(v, data, n);
	uint32_t a = 0;
	bool ok = decode_dosattrib(v, n, a);
	if (ok && n > 0 && v[0] == '0') {
		char again[16];
		int len = snprintf(again, sizeof again, "0x%x", a);
		uint32_t b = ~a;
		FUZZ_CHECK(decode_dosattrib(reinterpret_cast<unsigned char *>(again), size_t(len), b) && b == a,
		           "0x%x does not decode as itself", a);
	}
	if (ok && v[0] == '\0') {
		FUZZ_CHECK(n >= 16 && (v[8] & 1), "a record without its valid attribute decoded");
		v[8] &= 0xFE;
		FUZZ_CHECK(!decode_dosattrib(v, n, a), "the valid bit is not honoured");
		v[8] |= 1;
	}
	std::string file = fuzz::scratch() + "/attrib";
	fuzz::put_file(file, "x", 1);
	struct stat st;
	if (stat(file.c_str(), &st) == 0 && setxattr(file.c_str(), "user.DOSATTRIB", v, n, 0) == 0) {
		uint8_t want = ok ? uint8_t(a & (dos::FA_RDONLY | dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_ARCH))
		                  : dos::FA_ARCH;
		uint8_t got = entry_attrib(file.c_str(), "attrib", st);
		FUZZ_CHECK(got == want, "attribute 0x%02x, stored word says 0x%02x", got, want);
		int fd = open(file.c_str(), O_RDONLY);
		FUZZ_CHECK(fd >= 0 && open_attrib(fd, st) == got, "the open file differs from its entry");
		close(fd);
	}
	free(v);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	make_tree();
	fuzz::Input in(data, size);
	uint8_t what = in.byte();
	size_t out_size = size_t(in.byte()) * 16 + 1;  // 1 to 4081 bytes
	switch (what % 4) {
	case 0: {
		// A Linux path stays inside the tree as well, but for its own "..".
		std::string path = in.text();
		bool dos_path = path.empty() || path[0] != '/';
		if (!dos_path)
			path = fuzz::scratch() + "/c" + path;
		check_resolve(path, out_size, dos_path);
		break;
	}
	case 1: {
		std::string pattern = in.text();
		check_names(pattern, in.text());
		break;
	}
	case 2: {
		std::string pattern = in.text();
		if (!pattern.empty() && pattern[0] == '/')
			pattern = fuzz::scratch() + "/c" + pattern;
		check_find(pattern);
		break;
	}
	case 3:
		check_dosattrib(in.rest(), in.left());
		break;
	}
	return 0;
}
