// handover.cpp: the caller's line as today's hosts hand it over: telnet:, a DOOR32.SYS drop file, a socket to connect back to.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/terminal/terminal.h"

namespace dos::detail {

// A host listening for the door's connection answers at once; one that has
// not within this long is taken to be gone.
static constexpr int CONNECT_MS = 10000;

// Why the last handover named no port, for the program's report.
static const char *failure = "";

static bool starts(const char *s, const char *prefix)
{
	return strncmp(s, prefix, strlen(prefix)) == 0;
}

// A decimal number of digits only (blanks around it allowed), at most max;
// -1 otherwise.
static long number(const char *s, long max)
{
	while (*s == ' ' || *s == '\t')
		s++;
	long v = 0;
	const char *digits = s;
	for (; *s >= '0' && *s <= '9'; s++) {
		v = v * 10 + (*s - '0');
		if (v > max)
			return -1;
	}
	if (s == digits)
		return -1;
	while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
		s++;
	return *s ? -1 : v;
}

// Connects a non-blocking socket to addr, waiting until the deadline at
// most; the socket, or -1 (closed again).
static int connect_by(int family, const struct sockaddr *addr, socklen_t len)
{
	int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	long end = now_ms() + CONNECT_MS;
	int r = ::connect(fd, addr, len);
	// A local listener whose queue is full says so at once: ask again.
	while (r < 0 && errno == EAGAIN && now_ms() < end) {
		::poll(nullptr, 0, 20);
		r = ::connect(fd, addr, len);
	}
	if (r < 0 && (errno == EINPROGRESS || errno == EINTR)) {
		for (;;) {
			int left = int(end - now_ms());
			struct pollfd p = {fd, POLLOUT, 0};
			int n = left > 0 ? ::poll(&p, 1, left) : 0;
			if (n < 0 && errno == EINTR)
				continue;
			int err = 0;
			socklen_t elen = sizeof err;
			if (n > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &elen) == 0 && err == 0)
				r = 0;
			break;
		}
	}
	if (r < 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

// tcp:HOST:PORT, HOST the address the host listens on: a numeric IPv4
// address or [IPv6].
static int connect_tcp(const char *where)
{
	bool v6 = *where == '[';
	const char *end = v6 ? strchr(where, ']') : strchr(where, ':');
	if (!end || (v6 && end[1] != ':'))
		return -1;
	const char *addr_at = v6 ? where + 1 : where;
	char addr[64];
	if (size_t(end - addr_at) >= sizeof addr)
		return -1;
	memcpy(addr, addr_at, size_t(end - addr_at));
	addr[end - addr_at] = 0;
	long port = number(end + (v6 ? 2 : 1), 65535);
	if (port <= 0)
		return -1;
	if (v6) {
		struct sockaddr_in6 a = {};
		a.sin6_family = AF_INET6;
		a.sin6_port = htons(uint16_t(port));
		if (inet_pton(AF_INET6, addr, &a.sin6_addr) != 1)
			return -1;
		return connect_by(AF_INET6, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
	}
	struct sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_port = htons(uint16_t(port));
	if (inet_pton(AF_INET, addr, &a.sin_addr) != 1)
		return -1;
	return connect_by(AF_INET, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
}

// unix:PATH, the path as the host names it.
static int connect_unix(const char *path)
{
	struct sockaddr_un a = {};
	size_t n = strlen(path);
	if (n == 0 || n >= sizeof a.sun_path)
		return -1;
	a.sun_family = AF_UNIX;
	memcpy(a.sun_path, path, n + 1);
	return connect_by(AF_UNIX, reinterpret_cast<struct sockaddr *>(&a), socklen_t(sizeof a));
}

// The next line of f into line[size], and whether it is there as text.
// Filled first with a byte that is no NUL, line ends at the last NUL in it,
// which fgets wrote: a NUL before that came from the file, and *nul says so.
static bool read_line(FILE *f, char *line, size_t size, bool *nul)
{
	memset(line, 1, size);
	*nul = false;
	if (dos::fgets(line, int(size), f) == nullptr)
		return false;
	size_t end = size - 1;
	while (line[end] != '\0')
		end--;
	*nul = strlen(line) < end;
	return !*nul;
}

// A line that fgets had to cut has neither its end nor room left.
static bool whole(const char *line, size_t size)
{
	size_t n = strlen(line);
	return n + 1 < size || line[n - 1] == '\n';
}

// door32:PATH: "fd:N" into buf for a handle of type 1 or 2; null otherwise.
static const char *door32(const char *path, char *buf, size_t size)
{
	FILE *f = dos::fopen(path, "r");
	failure = "the DOOR32.SYS cannot be read";
	if (!f)
		return nullptr;
	failure = "the DOOR32.SYS names no comm type 1 or 2 and handle";
	char line1[32], line2[32];
	// A NUL in a line it uses leaves the file unreadable: cut there, "12"
	// NUL "3" would name another handle.
	bool nul = false;
	bool read = read_line(f, line1, sizeof line1, &nul) && whole(line1, sizeof line1) &&
	            read_line(f, line2, sizeof line2, &nul) && whole(line2, sizeof line2);
	dos::fclose(f);
	if (nul)
		failure = "the DOOR32.SYS cannot be read";
	int handle = read ? door32_handle(line1, line2) : -1;
	if (handle == DOOR32_CONSOLE)
		failure = "the DOOR32.SYS says the console is the caller";
	if (handle < 0)
		return nullptr;
	int n = dos::format(buf, size, "fd:%d", handle);
	return n > 0 && size_t(n) < size ? buf : nullptr;
}

const char *handover(const char *value, bool *telnet, int *fd, char *buf, size_t size)
{
	*fd = -1;
	*telnet = starts(value, "telnet:");
	if (*telnet)
		value += strlen("telnet:");
	if (starts(value, "door32:"))
		return door32(value + strlen("door32:"), buf, size);
	if (starts(value, "tcp:"))
		*fd = connect_tcp(value + strlen("tcp:"));
	else if (starts(value, "unix:"))
		*fd = connect_unix(value + strlen("unix:"));
	else
		return value;
	failure = "no connection to the host's socket";
	return nullptr;
}

int door32_handle(const char *line1, const char *line2)
{
	long type = number(line1, 2);
	if (type == 0)
		return DOOR32_CONSOLE;
	if (type != 1 && type != 2)
		return -1;
	// A host that runs the door on the caller's terminal may still write
	// type 2, with the handle -1: no handle, the console is the caller.
	const char *h = line2;
	while (*h == ' ' || *h == '\t')
		h++;
	if (h[0] == '-' && number(h + 1, 1) == 1)
		return DOOR32_CONSOLE;
	return int(number(line2, 65535));
}

const char *handover_failure()
{
	return failure;
}

}  // namespace dos::detail
