// secret.cpp: a file that keeps a secret, read only when no one else can change it (which DOS, having no owners, cannot tell), its hash, and memory that holds it.
#include <cerrno>
#include <climits>
#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// Who besides root and the running user could change what the entry st
// describes (the file, or a directory above it: its prefix names it): why
// into why[size], true; false when no one can.
static bool others_can_change(const char *prefix, const struct stat &st, char *why, size_t size)
{
	uid_t me = geteuid();
	if (st.st_uid != 0 && st.st_uid != me) {
		dos::format(why, size, "%sis owned by uid %u, neither root nor the running user (uid %u)", prefix,
		            unsigned(st.st_uid), unsigned(me));
		return true;
	}
	mode_t w = st.st_mode & (S_IWGRP | S_IWOTH);
	// In a sticky directory only an entry's owner (or root) renames or
	// removes it, and that owner is checked next.
	if (w == 0 || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
		return false;
	const char *who = w == S_IWGRP ? "its group" : w == S_IWOTH ? "others" : "its group and others";
	const char *fix = w == S_IWGRP ? "g-w" : w == S_IWOTH ? "o-w" : "go-w";
	dos::format(why, size, "%scan be changed by %s (mode %04o; chmod %s)", prefix, who,
	            unsigned(st.st_mode & 07777), fix);
	return true;
}

// The file open as fd, found at linux_path: whether it and every directory
// above its real path are safe from other users; why into why[size] when not.
static bool safe_chain(int fd, const char *linux_path, char *why, size_t size)
{
	struct stat st, at;
	char real[PATH_MAX];
	if (fstat(fd, &st) != 0 || ::realpath(linux_path, real) == nullptr) {
		dos::format(why, size, "cannot be checked (%s)", strerror(errno));
		return false;
	}
	// The path checked must still lead to the file that was opened.
	if (::stat(real, &at) != 0 || at.st_dev != st.st_dev || at.st_ino != st.st_ino) {
		dos::format(why, size, "was replaced while it was checked");
		return false;
	}
	if (others_can_change("", st, why, size))
		return false;
	char prefix[PATH_MAX + 16];
	for (char *slash = strrchr(real, '/'); slash != nullptr; slash = strrchr(real, '/')) {
		slash[slash == real ? 1 : 0] = 0;  // "/x" leaves "/", the last one looked at
		if (::stat(real, &at) != 0) {
			dos::format(why, size, "directory %s cannot be checked (%s)", real, strerror(errno));
			return false;
		}
		dos::format(prefix, sizeof prefix, "directory %s ", real);
		if (others_can_change(prefix, at, why, size))
			return false;
		if (slash == real)
			break;
	}
	return true;
}

int read_secret(const char *path, char *buf, int size, bool *shared, char *why, int why_size)
{
	*shared = false;
	if (why_size > 0)
		why[0] = 0;
	char linux_path[PATH_MAX];
	// O_NONBLOCK: a FIFO opens at once, and is then refused as no file.
	int fd =
		detail::open_entry(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, linux_path, sizeof linux_path);
	if (fd < 0)
		return -1;
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		::close(fd);
		return -1;
	}
	if (!safe_chain(fd, linux_path, why, size_t(why_size > 0 ? why_size : 0))) {
		::close(fd);
		return -2;
	}
	int got = 0;
	while (got < size) {
		ssize_t n = ::read(fd, buf + got, size_t(size - got));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			::close(fd);
			return -1;
		}
		if (n == 0)
			break;
		got += int(n);
	}
	::close(fd);
	*shared = (st.st_mode & S_IROTH) != 0;
	return got;
}

int crypt_text(const char *text, const char *setting, char *out, int size)
{
	// crypt_rn's working memory (32 KiB) holds the text; taken from the heap
	// so that it is wiped in one place.
	auto *data = static_cast<struct crypt_data *>(calloc(1, sizeof(struct crypt_data)));
	if (data == nullptr)
		return -1;
	const char *hash = crypt_rn(text, setting, data, int(sizeof *data));
	int r = -1;
	// A failure gives null, or a text beginning with '*' where crypt_rn
	// falls back to crypt's failure token.
	if (hash != nullptr && hash[0] != '*' && detail::copy_text(out, size_t(size), hash))
		r = 0;
	explicit_bzero(data, sizeof *data);
	free(data);
	return r;
}

int keep_secret()
{
	return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : -1;
}

void wipe(void *p, unsigned n)
{
	explicit_bzero(p, n);
}

}  // namespace dos
