// fuzz.h: what the fuzz targets share: a scratch directory, a checked invariant, input slicing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz {

// A broken invariant is a finding: libFuzzer keeps the input and the stack.
#define FUZZ_CHECK(cond, ...)                                                              \
	do {                                                                                   \
		if (!(cond)) {                                                                     \
			fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
			fprintf(stderr, "  " __VA_ARGS__);                                             \
			fprintf(stderr, "\n");                                                         \
			abort();                                                                       \
		}                                                                                  \
	} while (0)

static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
	::remove(path);
	return 0;
}

// One directory for the whole fuzzing process, under TMPDIR, removed at exit.
inline const std::string &scratch()
{
	static std::string dir = [] {
		const char *t = ::getenv("TMPDIR");
		std::string tmpl = std::string(t && *t ? t : "/tmp") + "/fuzz.XXXXXX";
		if (::mkdtemp(tmpl.data()) == nullptr) {
			perror("mkdtemp");
			abort();
		}
		static std::string keep;
		keep = tmpl;
		std::atexit([] { ::nftw(keep.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS); });
		return tmpl;
	}();
	return dir;
}

inline void put_file(const std::string &path, const void *data, size_t n)
{
	FILE *f = ::fopen(path.c_str(), "wb");
	if (f == nullptr) {
		perror(path.c_str());
		abort();
	}
	if (n)
		::fwrite(data, 1, n, f);
	::fclose(f);
}

// Reads the input front to back: fixed-size fields first, then the rest.
class Input {
public:
	Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
	uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
	uint16_t word()
	{
		uint16_t lo = byte();
		return uint16_t(lo | (byte() << 8));
	}
	size_t left() const { return size_t(end_ - p_); }
	const uint8_t *rest() const { return p_; }
	// The next text up to a NUL (or the end), without the NUL.
	std::string text()
	{
		const uint8_t *s = p_;
		while (p_ < end_ && *p_ != 0)
			p_++;
		std::string t(reinterpret_cast<const char *>(s), size_t(p_ - s));
		if (p_ < end_)
			p_++;
		return t;
	}
	// Every remaining text, split at NULs.
	std::vector<std::string> texts()
	{
		std::vector<std::string> v;
		while (left())
			v.push_back(text());
		return v;
	}

private:
	const uint8_t *p_, *end_;
};

}  // namespace fuzz
