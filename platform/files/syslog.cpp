// syslog.cpp: the system's log of logins and refusals (authpriv, on /dev/log as syslog(3) writes it), sent without ever waiting, which DOS does not have.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

static constexpr char LOG_SOCKET[] = "/dev/log";
// syslog(3)'s LOG_AUTHPRIV, LOG_NOTICE and LOG_INFO.
static constexpr int AUTHPRIV = 10 << 3, NOTICE = 5, INFO = 6;

// What goes into one datagram: the header syslog(3) writes and the text.
static constexpr size_t LINE_MAX_BYTES = 1024;

// The log's state: the lines it would not take, and the line armed for a
// fatal signal, kept whole so that the handler only adds the time and the
// signal's name.
static struct {
	int dropped;     // lines the log socket refused or had no room for
	int last_error;  // errno of the last drop
	volatile sig_atomic_t armed;
	char tag[32];
	int severity;
	long utc_offset;  // seconds east of UTC when the line was armed
	char before[LINE_MAX_BYTES];
	char after[LINE_MAX_BYTES];
} audit_log;

// A text that grows by pieces and never past its room, made of nothing a
// signal handler may not call.
struct Piece {
	char *buf;
	size_t size, len;
};

static void add(Piece &p, const char *s, size_t n)
{
	for (size_t i = 0; i < n && s[i] && p.len + 1 < p.size; i++)
		p.buf[p.len++] = s[i];
	p.buf[p.len] = '\0';
}

static void add(Piece &p, const char *s)
{
	add(p, s, strlen(s));
}

// n in decimal, at least width digits, padded with pad.
static void add_number(Piece &p, long n, int width, char pad)
{
	char d[24];
	int i = int(sizeof d);
	d[--i] = '\0';
	bool negative = n < 0;
	unsigned long u = negative ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
	do {
		d[--i] = char('0' + u % 10);
		u /= 10;
	} while (u != 0 && i > 1);
	if (negative)
		d[--i] = '-';
	while (int(sizeof d) - 1 - i < width && i > 0)
		d[--i] = pad;
	add(p, d + i);
}

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: ", as syslog(3) begins a line on the log
// socket (the C locale's month, the day blank-padded, the local time given
// as seconds east of UTC), so that journald, rsyslog and fail2ban read it as
// any other program's.
static void add_header(Piece &p, int severity, const char *tag, time_t now, long utc_offset)
{
	static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
	long long t = (long long)now + utc_offset;
	long long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
	long secs = long(t - days * 86400);
	// Days since 1970-01-01 to the civil date (Howard Hinnant's days_from_civil, inverted).
	long long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
	long long doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
	int day = int(doy - (153 * mp + 2) / 5 + 1), month = int(mp < 10 ? mp + 3 : mp - 9);
	add(p, "<");
	add_number(p, AUTHPRIV | (severity == AUDIT_NOTICE ? NOTICE : INFO), 1, '0');
	add(p, ">");
	add(p, months + 3 * (month - 1), 3);
	add(p, " ");
	add_number(p, day, 2, ' ');
	add(p, " ");
	add_number(p, secs / 3600, 2, '0');
	add(p, ":");
	add_number(p, secs / 60 % 60, 2, '0');
	add(p, ":");
	add_number(p, secs % 60, 2, '0');
	add(p, " ");
	add(p, tag);
	add(p, "[");
	add_number(p, long(::getpid()), 1, '0');
	add(p, "]: ");
}

// A socket of type connected to the log socket, not blocking.
// Fails: -1 with errno (ENOENT: there is none; EPROTOTYPE: it is of the other type).
static int open_log(int type)
{
	int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
	if (fd < 0)
		return -1;
	struct sockaddr_un a = {};
	a.sun_family = AF_UNIX;
	memcpy(a.sun_path, LOG_SOCKET, sizeof LOG_SOCKET);
	int r;
	do
		r = ::connect(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof a);
	while (r != 0 && errno == EINTR);
	if (r != 0) {
		int e = errno;
		::close(fd);
		errno = e;
		return -1;
	}
	return fd;
}

// One line to the log socket, never waiting: a datagram socket first, as
// syslog(3) tries, then a stream one (with the terminator, as syslog(3)
// sends it there) where the log listens on a stream. 0 when it went whole,
// 1 when no log listens, -1 with errno when it would have to wait or was
// refused. Safe in a signal handler.
static int send_line(const char *line, size_t len)
{
	int type = SOCK_DGRAM;
	int fd = open_log(type);
	if (fd < 0 && errno == EPROTOTYPE)
		fd = open_log(type = SOCK_STREAM);
	if (fd < 0)
		return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR ? 1 : -1;
	size_t n = type == SOCK_STREAM ? len + 1 : len;
	ssize_t w;
	do
		w = ::send(fd, line, n, MSG_DONTWAIT | MSG_NOSIGNAL);
	while (w < 0 && errno == EINTR);
	int e = errno;
	::close(fd);
	if (w == ssize_t(n))
		return 0;
	errno = w < 0 ? e : EAGAIN;  // a stream that took part of it: the rest would wait
	return -1;
}

// send_line, each line that did not go counted.
static int deliver(const char *line, size_t len)
{
	int r = send_line(line, len);
	if (r < 0) {
		audit_log.dropped = audit_log.dropped + 1;
		audit_log.last_error = errno;
	}
	return r;
}

// Seconds east of UTC now, as localtime_r(3) finds them.
static long utc_offset_now(time_t now)
{
	struct tm tm;
	return ::localtime_r(&now, &tm) ? tm.tm_gmtoff : 0;
}

int audit(const char *tag, int severity, const char *text)
{
	char line[LINE_MAX_BYTES];
	Piece p = {line, sizeof line, 0};
	time_t now = ::time(nullptr);
	add_header(p, severity, tag, now, utc_offset_now(now));
	add(p, text);
	return deliver(line, p.len);
}

int audit_drops(const char **why)
{
	if (why != nullptr)
		*why = audit_log.dropped > 0 ? strerror(audit_log.last_error) : nullptr;
	return audit_log.dropped;
}

void detail::arm_audit(const char *tag, int severity, const char *before, const char *after)
{
	audit_log.armed = 0;
	if (before == nullptr)
		return;
	detail::copy_text(audit_log.tag, sizeof audit_log.tag, tag);
	audit_log.severity = severity;
	audit_log.utc_offset = utc_offset_now(::time(nullptr));
	if (!detail::copy_text(audit_log.before, sizeof audit_log.before, before) ||
	    !detail::copy_text(audit_log.after, sizeof audit_log.after, after ? after : ""))
		return;
	audit_log.armed = 1;
}

// The signal's name as kill -l shows it with its SIG, else its number.
static void add_signal(Piece &p, int sig)
{
	static const struct {
		int sig;
		const char *name;
	} names[] = {
		{SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
		{SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
		{SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},     {SIGPIPE, "SIGPIPE"},
		{SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"},
		{SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
		{SIGSYS, "SIGSYS"},
	};
	for (const auto &n : names)
		if (n.sig == sig) {
			add(p, n.name);
			return;
		}
	if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
		add(p, "SIGRTMIN+");
		add_number(p, sig - SIGRTMIN, 1, '0');
		return;
	}
	add(p, "signal ");
	add_number(p, sig, 1, '0');
}

void detail::audit_signal(int sig)
{
	if (!audit_log.armed)
		return;
	audit_log.armed = 0;
	int saved = errno;
	char line[LINE_MAX_BYTES];
	Piece p = {line, sizeof line, 0};
	struct timespec now = {};
	::clock_gettime(CLOCK_REALTIME, &now);
	add_header(p, audit_log.severity, audit_log.tag, now.tv_sec, audit_log.utc_offset);
	add(p, audit_log.before);
	add_signal(p, sig);
	add(p, audit_log.after);
	deliver(line, p.len);
	errno = saved;
}

}  // namespace dos
