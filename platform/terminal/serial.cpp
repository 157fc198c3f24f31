// serial.cpp: INT 14h on Linux serial lines, pseudo-terminals and sockets, used as the host left them.
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/terminal/codes.h"
#include "platform/terminal/terminal.h"

namespace dos {

using detail::LineSample;

static constexpr int PORTS = 4;
// The BIOS gives up on a character after about a second.
static constexpr int BIOS_TIMEOUT_MS = 1000;
// At exit, output still queued for the caller gets this long to leave.
static constexpr int DRAIN_MS = 2000;

enum : uint8_t {
	LSR_TIMEOUT = 0x80,
};

namespace {

struct Port {
	bool tried;        // opening was tried (once: a port that fails stays dead)
	int fd = -1;       // -1: the port is absent and behaves as one without carrier
	bool socket;       // send() without SIGPIPE; peeked at, urgent data in line
	bool own_tcp;      // a TCP connection of our own (tcp:), closed at exit
	bool lines;        // TIOCMGET works: real modem lines, else synthesised
	bool no_counters;  // the driver has no TIOCGICOUNT: never asked again
	bool no_lsr;       // the driver has no TIOCSERGETLSR: never asked again
	bool no_outq;      // the descriptor has no TIOCOUTQ: never asked again
	bool no_inq;       // the descriptor has no FIONREAD: a byte is read ahead instead
	bool nonblocking;  // a read or write never blocks (O_NONBLOCK, or a socket)
	bool stoppable;    // XON/XOFF on: the caller can stop our output
	bool settled;      // output side unchanged since a sample found it empty
	bool hung;         // the other side hung up: carrier gone for good
	bool mute;         // a send failed, or the line is open for reading only: nothing goes out
	bool deaf;         // the line is open for writing only: nothing is read
	bool telnet;       // telnet: the line carries a telnet stream, decoded on the way in
	detail::Telnet decoder;
	// The caller's bytes are taken from the line one at a time, as the
	// program asks, so that what it never asks for stays there for the next
	// program the host runs. At most one byte is read ahead, to tell a byte
	// from the end of file; the others waiting are only counted.
	int ahead = -1;       // the caller's data byte read ahead (decoded), or -1
	int waiting;          // data bytes known to wait on the line besides it (FIONREAD, a peek)
	int oob_inline = -1;  // the socket's SO_OOBINLINE as the host left it, when we changed it
	bool raw;             // saved holds the line settings to put back at exit
	struct termios saved;
	int saved_flags = -1;  // the host's descriptor flags, when O_NONBLOCK was added
	LineSample last;       // at the last status read, for the change bits
	LineSample now;        // at the last sample of the line, whoever took it
	// Why the port could not be opened, for com_failure; empty while it
	// opened or was not tried.
	char failure[160];
};

}  // namespace

// The four ports, and whether their restore is registered yet (at the
// first port taken, once for all four).
static struct {
	Port ports[PORTS];
	bool restore_registered;
} serial;

// Waits up to ms for events on fd; the revents, 0 on time-out.
static short wait_for(int fd, short events, int ms)
{
	long end = detail::now_ms() + ms;
	for (;;) {
		struct pollfd p = {fd, events, 0};
		int r = ::poll(&p, 1, ms);
		if (r > 0)
			return p.revents;
		if (r == 0 || errno != EINTR)
			return 0;
		ms = int(end - detail::now_ms());
		if (ms < 0)
			ms = 0;
	}
}

// Puts every line back as it was found, after letting queued output leave.
// Runs at exit and from a signal handler: system calls only.
static void restore_ports()
{
	for (Port &p : serial.ports) {
		// Closed with the caller's type-ahead unread, a TCP connection is
		// reset, and what it had not yet sent is lost: the last message
		// gets DRAIN_MS to reach the host first.
		for (int waited = 0; p.fd >= 0 && p.own_tcp && !p.hung && waited < DRAIN_MS; waited += 5) {
			int queued = 0;
			if (ioctl(p.fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
				break;
			::poll(nullptr, 0, 5);
		}
	}
	for (Port &p : serial.ports) {
		if (p.fd < 0 || !p.raw)
			continue;
		// Without carrier, or stopped by the caller's XOFF, the output
		// may never leave: it gets DRAIN_MS, then the line is put back.
		for (int waited = 0; waited < DRAIN_MS; waited += 20) {
			int queued = 0;
			if (ioctl(p.fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
				break;
			::poll(nullptr, 0, 20);
		}
		if (detail::owns_terminal(p.fd))
			tcsetattr(p.fd, TCSANOW, &p.saved);
		p.raw = false;
	}
	for (Port &p : serial.ports) {
		if (p.fd >= 0 && p.saved_flags >= 0) {
			fcntl(p.fd, F_SETFL, p.saved_flags);
			p.saved_flags = -1;
		}
		if (p.fd >= 0 && p.oob_inline >= 0) {
			setsockopt(p.fd, SOL_SOCKET, SO_OOBINLINE, &p.oob_inline, sizeof p.oob_inline);
			p.oob_inline = -1;
		}
	}
}

// Raw while the door runs, but speed, size, parity, stop bits and flow
// control stay as the host set them: only what would change the bytes or let
// the caller raise a signal is switched off.
static void raw_line(struct termios &t)
{
	t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
	t.c_iflag &= ~(ICRNL | INLCR | IGNCR | IUCLC | BRKINT);
	t.c_oflag &= ~OPOST;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
}

// After a continue: whoever reset a line while we were stopped, it is raw
// again, on the line settings it now has. Runs from a signal handler.
static void resume_ports()
{
	for (Port &p : serial.ports) {
		if (p.fd < 0 || !p.raw || !detail::owns_terminal(p.fd))
			continue;
		struct termios t;
		if (tcgetattr(p.fd, &t) != 0)
			continue;
		struct termios r = t;
		raw_line(r);
		if (r.c_lflag != t.c_lflag || r.c_iflag != t.c_iflag || r.c_oflag != t.c_oflag ||
		    r.c_cc[VMIN] != t.c_cc[VMIN] || r.c_cc[VTIME] != t.c_cc[VTIME])
			tcsetattr(p.fd, TCSANOW, &r);
		p.stoppable = r.c_iflag & IXON;
		p.settled = false;
	}
}

static void hang_up(Port &p, int index)
{
	if (!p.hung) {
		p.hung = true;
		detail::wait_watch(detail::WAIT_PORT + index, -1);
	}
}

// Results of a peek or a count at the line (input_waits) or a read from it.
enum Got : int {
	GOT_END = -1,  // end of file, or an error: the line is gone
	GOT_NONE = 0,  // nothing there now
	GOT_BYTE = 1,  // a caller's data byte
};

// One read of at most n bytes, never waiting; peek leaves them on the line
// (a socket's MSG_PEEK). The count, 0 at end of file, or -1 (EAGAIN: none).
static ssize_t line_read(Port &p, uint8_t *buf, size_t n, bool peek)
{
	// A descriptor that stayed blocking is read only once poll(2) says so.
	if (!p.nonblocking && !(wait_for(p.fd, POLLIN, 0) & (POLLIN | POLLHUP | POLLERR))) {
		errno = EAGAIN;
		return -1;
	}
	ssize_t r;
	do
		r = p.socket ? ::recv(p.fd, buf, n, MSG_DONTWAIT | (peek ? MSG_PEEK : 0)) : ::read(p.fd, buf, n);
	while (r < 0 && errno == EINTR);
	return r;
}

static Got outcome(ssize_t r)
{
	if (r > 0)
		return GOT_BYTE;
	if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
		return GOT_NONE;
	return GOT_END;
}

// Takes commands and the caller's next data byte off a telnet socket,
// peeking first so that nothing past that byte (and a CR's LF or NUL) is
// taken.
static Got telnet_socket(Port &p, uint8_t *c)
{
	for (;;) {
		uint8_t raw[256];
		ssize_t r = line_read(p, raw, sizeof raw, true);
		if (r <= 0)
			return outcome(r);
		bool got;
		detail::Telnet t = p.decoder;
		size_t use = detail::telnet_next(t, raw, size_t(r), c, &got);
		// Taken as peeked, and decoded as taken: the stream's state
		// follows the bytes that really left the line.
		ssize_t k = line_read(p, raw, use, false);
		if (k <= 0)
			return outcome(k);
		detail::telnet_next(p.decoder, raw, size_t(k), c, &got);
		if (got)
			return GOT_BYTE;
	}
}

// Reads the caller's next data byte into *c, one byte from the line at a
// time (through the decoder, on a telnet: port, up to the data byte).
static Got read_byte(Port &p, uint8_t *c)
{
	if (p.ahead >= 0) {
		*c = uint8_t(p.ahead);
		p.ahead = -1;
		return GOT_BYTE;
	}
	if (p.deaf)
		return GOT_NONE;
	if (p.telnet && p.socket)
		return telnet_socket(p, c);
	for (;;) {
		uint8_t b;
		ssize_t r = line_read(p, &b, 1, false);
		if (r <= 0)
			return outcome(r);
		if (!p.telnet) {
			*c = b;
			return GOT_BYTE;
		}
		if (detail::telnet_decode(p.decoder, &b, 1, c) == 1)
			return GOT_BYTE;
	}
}

// Whether a caller's data byte waits, taking none that need not be taken:
// a socket is peeked at, another line counted by FIONREAD. Only where that
// cannot tell (nothing counted: perhaps the end of file; no FIONREAD) is one
// byte read ahead; on a telnet stream the next data byte always is, with the
// commands before it (a peek that left it there would cost the echo two
// more system calls). So is a byte the idle wait has just woken for (woke):
// the program asks for a character then, and a count first would cost it a
// call. Only a status read peeks, counts or reads (may_read): a send or a
// receive reports what is known, so that after the program's last character
// nothing more leaves the line.
static Got input_waits(Port &p, bool may_read, bool woke)
{
	if (p.ahead >= 0 || p.waiting > 0)
		return GOT_BYTE;
	if (p.deaf || !may_read)
		return GOT_NONE;
	uint8_t c;
	if (p.socket && !p.telnet && !woke) {
		Got g = outcome(line_read(p, &c, 1, true));
		p.waiting = g == GOT_BYTE;
		return g;
	}
	if (!p.telnet && !p.no_inq && !woke) {
		int n = 0;
		if (ioctl(p.fd, FIONREAD, &n) != 0)
			p.no_inq = errno == ENOTTY || errno == EINVAL;
		else if (n > 0) {
			p.waiting = n;
			return GOT_BYTE;
		}
	}
	Got g = read_byte(p, &c);
	if (g == GOT_BYTE)
		p.ahead = c;
	return g;
}

// Data ready, and the hang-up, from the poll's events ev (0 when none was
// made): a caller's byte counted or read ahead. What came before an end of
// file is still the caller's, and carrier goes only once it has all been
// read.
static void sample_input(Port &p, int index, short ev, bool may_read, LineSample &s)
{
	short seen = may_read ? detail::wait_seen(detail::WAIT_PORT + index) : -1;
	bool woke = seen > 0 && (seen & POLLIN);
	Got g = input_waits(p, may_read, woke);
	s.data_ready = g == GOT_BYTE;
	if (g == GOT_END || (g == GOT_NONE && may_read && (ev & (POLLHUP | POLLERR | POLLNVAL))))
		hang_up(p, index);
}

// An ioctl that a driver may not have: asked until the driver says it has
// no such request, then never again (a pseudo-terminal or a socket would
// refuse it at every status read).
static bool ask_driver(int fd, unsigned long request, void *arg, bool &lacks)
{
	if (lacks)
		return false;
	if (ioctl(fd, request, arg) == 0)
		return true;
	lacks = errno == ENOTTY || errno == EINVAL;
	return false;
}

// The modem lines, and the driver's counters where it keeps them.
static void sample_lines(Port &p, LineSample &s)
{
	if (p.lines) {
		int m = 0;
		if (ioctl(p.fd, TIOCMGET, &m) == 0) {
			s.cts = m & TIOCM_CTS;
			s.dsr = m & TIOCM_DSR;
			s.ri = m & TIOCM_RNG;
			s.dcd = m & TIOCM_CAR;
		}
	} else {
		// No modem lines on a pseudo-terminal or a socket: the caller is
		// there until the other side hangs up.
		s.cts = s.dsr = s.dcd = !p.hung;
	}
	struct serial_icounter_struct ic = {};
	if (ask_driver(p.fd, TIOCGICOUNT, &ic, p.no_counters)) {
		s.counters = true;
		s.n_cts = uint32_t(ic.cts);
		s.n_dsr = uint32_t(ic.dsr);
		s.n_rng = uint32_t(ic.rng);
		s.n_dcd = uint32_t(ic.dcd);
		s.n_overrun = uint32_t(ic.overrun + ic.buf_overrun);
		s.n_parity = uint32_t(ic.parity);
		s.n_frame = uint32_t(ic.frame);
		s.n_brk = uint32_t(ic.brk);
	}
}

// Room to send (from the poll's events ev), and the shift register.
static void sample_output(Port &p, short ev, LineSample &s)
{
	if (p.settled) {
		s.thr_empty = s.tsr_empty = !p.hung;
		return;
	}
	s.thr_empty = !p.hung && (ev & POLLOUT);
	unsigned lsr = 0;
	int queued = 0;
	if (ask_driver(p.fd, TIOCSERGETLSR, &lsr, p.no_lsr))
		s.tsr_empty = lsr & TIOCSER_TEMT;
	else if (ask_driver(p.fd, TIOCOUTQ, &queued, p.no_outq))
		s.tsr_empty = !p.hung && queued == 0;
	else
		s.tsr_empty = s.thr_empty;
	// Nothing queued and room to send, on a line the caller cannot stop and
	// without a UART's register to read: only our own sends change that, so
	// until the next one the output side needs no poll(2) or ioctl(2).
	p.settled = s.thr_empty && s.tsr_empty && p.nonblocking && !p.stoppable && p.no_lsr;
}

// Tells the idle wait what the port holds: bytes read ahead are the
// program's to take while carrier is there; without it they wait, and the
// wait wakes at each tick for the port to be sampled again.
static void tell_wait(Port &p, int index, LineSample &s)
{
	s.data_ready = p.ahead >= 0 || p.waiting > 0;
	p.now = s;
	detail::wait_ready(detail::WAIT_PORT + index, s.data_ready && s.dcd);
	detail::wait_pending(detail::WAIT_PORT + index, s.data_ready && !s.dcd);
}

// One sample of the line: its input (read ahead only when may_read), its
// modem lines and its output side.
static void sample(Port &p, int index, bool may_read, LineSample &s)
{
	s = LineSample{};
	// A line without modem lines, counters or a line status register that
	// has hung up shows nothing any more: there is nothing to ask it.
	if (!(p.hung && !p.lines && p.no_counters && p.no_lsr)) {
		short ev = 0;
		if (!p.settled) {
			struct pollfd pf = {p.fd, short(POLLIN | POLLOUT | POLLRDHUP), 0};
			int r;
			do
				r = ::poll(&pf, 1, 0);
			while (r < 0 && errno == EINTR);
			ev = r > 0 ? pf.revents : 0;
		}
		sample_input(p, index, ev, may_read, s);
		sample_lines(p, s);
		sample_output(p, ev, s);
	}
	tell_wait(p, index, s);
}

// Only a terminal, a socket or another character device carries a caller;
// a file, a directory or a disk named as a port is no port, and neither is
// a named FIFO: one way only, and opened both ways it would give back the
// program's own output as the caller's reply. A pipe the host hands over
// (fd:N) is one, in the one direction it is open for.
static bool can_be_line(const struct stat &st, bool borrowed, int flags)
{
	if (S_ISFIFO(st.st_mode))
		return borrowed && flags != -1 && (flags & O_ACCMODE) != O_RDWR;
	return S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
}

// The descriptor DOS_COMn's value name stands for, opened when it is a
// device path; -1 when it is no line. *borrowed: a descriptor the host left
// open (fd:N), which is never closed.
static int open_line(const char *name, bool *borrowed)
{
	int fd = -1;
	*borrowed = strncmp(name, "fd:", 3) == 0;
	if (*borrowed) {
		// A descriptor the host left open: every character a digit.
		char *end = nullptr;
		long n = strtol(name + 3, &end, 10);
		if (name[3] >= '0' && name[3] <= '9' && *end == 0 && n <= 65535 && fcntl(int(n), F_GETFD) != -1)
			fd = int(n);
	} else {
		// Non-blocking, so a line without carrier does not hold the open.
		// A file is not even opened for writing.
		struct stat st;
		if (::stat(name, &st) == 0 && can_be_line(st, false, -1)) {
			do
				fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
			while (fd < 0 && errno == EINTR);
		}
	}
	struct stat st;
	if (fd >= 0 && (fstat(fd, &st) != 0 || !can_be_line(st, *borrowed, fcntl(fd, F_GETFL)))) {
		// Never a port: writing the dialogue into a file would destroy it.
		if (!*borrowed)
			::close(fd);
		return -1;
	}
	// The host closed a standard descriptor: keep the caller's line off it,
	// where the keyboard or standard output would take it for theirs.
	if (fd >= 0 && !*borrowed)
		fd = detail::off_standard(fd);
	return fd;
}

// A telnet Synch is IAC DM sent as urgent data (RFC 854): read in line, its
// DM is a command like any other, where out of line the kernel would take
// the DM out of the stream and leave its IAC to swallow the caller's next
// key. Every socket port reads its urgent byte in line, as a serial line
// would carry it; the host's setting comes back at exit.
static void urgent_in_line(Port &p)
{
	int on = 0, yes = 1;
	socklen_t len = sizeof on;
	if (getsockopt(p.fd, SOL_SOCKET, SO_OOBINLINE, &on, &len) == 0 && !on &&
	    setsockopt(p.fd, SOL_SOCKET, SO_OOBINLINE, &yes, sizeof yes) == 0)
		p.oob_inline = 0;
}

// Takes the line fd as port index for the run: restored at every exit,
// non-blocking and raw while the program runs, in the idle wait.
static void take_line(Port &p, int index, int fd)
{
	if (fd == STDIN_FILENO)
		detail::keyboard_release();  // fd:0: standard input is the caller's line
	struct stat st;
	p.fd = fd;
	p.socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
	if (!serial.restore_registered) {
		serial.restore_registered = true;
		detail::at_restore(restore_ports);
		detail::at_stop(nullptr, resume_ports);
	}
	// A write or read that blocked could outlast the BIOS time-out (a line
	// stopped by XOFF): the host's descriptor is made non-blocking while
	// the program runs. A socket is asked per call instead.
	int fl = fcntl(fd, F_GETFL);
	// A line open one way only (a pipe, a device the host opened so) is
	// used only that way: never written, or never read.
	if (!p.socket && fl != -1) {
		p.mute = (fl & O_ACCMODE) == O_RDONLY;
		p.deaf = (fl & O_ACCMODE) == O_WRONLY;
	}
	if (p.socket)
		urgent_in_line(p);
	if (!p.socket && fl != -1 && !(fl & O_NONBLOCK) && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0)
		p.saved_flags = fl;
	p.nonblocking = p.socket || p.saved_flags >= 0 || (fl != -1 && (fl & O_NONBLOCK));
	int m;
	p.lines = ioctl(fd, TIOCMGET, &m) == 0;
	if (tcgetattr(fd, &p.saved) == 0) {
		struct termios t = p.saved;
		raw_line(t);
		p.raw = true;
		p.stoppable = t.c_iflag & IXON;
		tcsetattr(fd, TCSANOW, &t);
	}
	// A line that is never read brings nothing to wait for.
	detail::wait_watch(detail::WAIT_PORT + index, p.deaf ? -1 : fd);
	sample(p, index, true, p.last);
}

static void why_no_line(const char *name, char *why, size_t size);

// The port behind index, opened and made raw at its first use; null when it
// is absent.
static Port *port(int index)
{
	if (index < 0 || index >= PORTS)
		return nullptr;
	Port &p = serial.ports[index];
	if (p.tried)
		return p.fd >= 0 ? &p : nullptr;
	p.tried = true;
	char var[] = "DOS_COM1";
	var[7] = char('1' + index);
	char dflt[] = "/dev/ttyS0";
	dflt[9] = char('0' + index);
	const char *name = ::getenv(var);
	if (!name || !*name)
		name = dflt;
	char handle[24];
	int fd = -1;
	name = detail::handover(name, &p.telnet, &fd, handle, sizeof handle);
	bool borrowed = false;
	if (name)
		fd = open_line(name, &borrowed);
	else if (fd >= 0)
		fd = detail::off_standard(fd);  // tcp: and unix:, connected here
	if (fd < 0) {
		if (name)
			why_no_line(name, p.failure, sizeof p.failure);
		else
			dos::format(p.failure, sizeof p.failure, "%s", detail::handover_failure());
		return nullptr;
	}
	int domain = 0;
	socklen_t len = sizeof domain;
	p.own_tcp = !name && getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) == 0 && domain != AF_UNIX;
	take_line(p, index, fd);
	return &p;
}

// Why open_line found no line behind name, examined again once it failed.
static void why_no_line(const char *name, char *why, size_t size)
{
	struct stat st;
	if (strncmp(name, "fd:", 3) == 0) {
		char *end = nullptr;
		long n = strtol(name + 3, &end, 10);
		if (name[3] < '0' || name[3] > '9' || *end != 0 || n > 65535)
			dos::format(why, size, "%s is no descriptor number", name + 3);
		else if (fstat(int(n), &st) != 0)
			dos::format(why, size, "descriptor %ld is not open", n);
		else
			dos::format(why, size, "descriptor %ld is no line (a file or a directory)", n);
	} else if (::stat(name, &st) != 0) {
		dos::format(why, size, "%s", strerror(errno));
	} else if (!can_be_line(st, false, -1)) {
		dos::format(why, size, "%s",
		            S_ISDIR(st.st_mode)    ? "a directory is no line"
		            : S_ISFIFO(st.st_mode) ? "a named FIFO is no line"
		                                   : "a file is no line");
	} else {
		int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
		dos::format(why, size, "%s", fd < 0 ? strerror(errno) : "it went away");
		if (fd >= 0)
			::close(fd);
	}
}

const char *com_failure(int index)
{
	if (index < 0 || index >= PORTS)
		return "no such port (COM1 to COM4 only)";
	const Port &p = serial.ports[index];
	return p.tried && p.fd < 0 ? p.failure : nullptr;
}

// "ADDRESS port N" for an IPv4 or IPv6 address (in network order at addr),
// an IPv4 caller on a dual-stack socket (::ffff:a.b.c.d) shown as IPv4.
static int ip_peer(int family, const void *addr, unsigned port, char *buf, int size)
{
	const unsigned char *a = static_cast<const unsigned char *>(addr);
	static const unsigned char v4_mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
	if (family == AF_INET6 && memcmp(a, v4_mapped, sizeof v4_mapped) == 0) {
		family = AF_INET;
		a += sizeof v4_mapped;
	}
	char text[INET6_ADDRSTRLEN];
	if (inet_ntop(family, a, text, sizeof text) == nullptr)
		return -1;
	int n = dos::format(buf, size_t(size), "%s port %u", text, port);
	return n > 0 && n < size ? 0 : -1;
}

// The caller socat(1) accepted, from SOCAT_PEERADDR ("192.0.2.7", or
// "[0000:...:0001]" for IPv6) and SOCAT_PEERPORT: its EXEC hands the program
// a socketpair, which has no address of its own. Only a numeric address and
// port are taken.
static int socat_peer(char *buf, int size)
{
	const char *addr = ::getenv("SOCAT_PEERADDR"), *port = ::getenv("SOCAT_PEERPORT");
	if (addr == nullptr || port == nullptr)
		return -1;
	char text[INET6_ADDRSTRLEN + 2];
	size_t len = strlen(addr);
	if (len >= sizeof text)
		return -1;
	if (addr[0] == '[' && len > 2 && addr[len - 1] == ']')
		dos::format(text, sizeof text, "%.*s", int(len - 2), addr + 1);
	else
		dos::format(text, sizeof text, "%s", addr);
	char *end = nullptr;
	long n = strtol(port, &end, 10);
	if (port[0] < '0' || port[0] > '9' || *end != 0 || n > 65535)
		return -1;
	unsigned char a[16];
	if (inet_pton(AF_INET, text, a) == 1)
		return ip_peer(AF_INET, a, unsigned(n), buf, size);
	if (inet_pton(AF_INET6, text, a) == 1)
		return ip_peer(AF_INET6, a, unsigned(n), buf, size);
	return -1;
}

int com_peer(int index, char *buf, int size)
{
	if (index < 0 || index >= PORTS || size <= 0)
		return -1;
	const Port &p = serial.ports[index];
	if (!p.tried || p.fd < 0 || !p.socket)
		return -1;
	struct sockaddr_storage a = {};
	socklen_t len = sizeof a;
	if (getpeername(p.fd, reinterpret_cast<struct sockaddr *>(&a), &len) != 0)
		return -1;
	if (a.ss_family == AF_INET) {
		auto *in = reinterpret_cast<struct sockaddr_in *>(&a);
		return ip_peer(AF_INET, &in->sin_addr, ntohs(in->sin_port), buf, size);
	}
	if (a.ss_family == AF_INET6) {
		auto *in6 = reinterpret_cast<struct sockaddr_in6 *>(&a);
		return ip_peer(AF_INET6, &in6->sin6_addr, ntohs(in6->sin6_port), buf, size);
	}
	if (a.ss_family != AF_UNIX)
		return -1;
	auto *un = reinterpret_cast<struct sockaddr_un *>(&a);
	size_t most =
		len > offsetof(struct sockaddr_un, sun_path) ? len - offsetof(struct sockaddr_un, sun_path) : 0;
	size_t plen = strnlen(un->sun_path, most < sizeof un->sun_path ? most : sizeof un->sun_path);
	if (plen > 0 && un->sun_path[0] != 0) {
		int n = dos::format(buf, size_t(size), "%.*s", int(plen), un->sun_path);
		return n > 0 && n < size ? 0 : -1;
	}
	// An unnamed socket (a socketpair, a client that never bound): socat's
	// EXEC is one, and names its caller in the environment.
	return socat_peer(buf, size);
}

// The line status a send or a receive returns: a sample that reads nothing.
static uint8_t line_status(Port &p, int index)
{
	LineSample s;
	sample(p, index, false, s);
	return uint8_t(detail::status_word(s, s) >> 8);
}

// Service 1: one character out (IAC IAC for 0xFF on a telnet: port),
// waiting at most the BIOS time-out for room.
static uint8_t send(Port *p, int index, uint8_t c)
{
	if (!p || p->hung || p->mute)
		return LSR_TIMEOUT;
	p->settled = false;
	uint8_t out[2] = {c, 0};
	size_t n = p->telnet ? detail::telnet_encode(c, out) : 1, done = 0;
	long end = detail::now_ms() + BIOS_TIMEOUT_MS;
	bool stopped = false;  // poll(2) said writable, yet the write found no room
	// Written at once where there is room (the descriptor does not block);
	// poll(2) only waits for room that is not there.
	while (done < n) {
		ssize_t w = p->socket ? ::send(p->fd, out + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT)
		                      : ::write(p->fd, out + done, n - done);
		if (w > 0) {
			done += size_t(w);
			stopped = false;
			continue;
		}
		if (w < 0 && errno == EINTR)
			continue;
		if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
			// EPIPE, EIO, ECONNRESET: the caller is gone, but what they sent
			// before going is still read; carrier goes after it (sample).
			p->mute = true;
			return line_status(*p, index) | LSR_TIMEOUT;
		}
		if (stopped)
			::poll(nullptr, 0, 10);  // writable by poll(2) yet stopped (XOFF): write again shortly
		int left = int(end - detail::now_ms());
		if (left < 0 || !(wait_for(p->fd, POLLOUT, left) & POLLOUT))
			return line_status(*p, index) | LSR_TIMEOUT;
		stopped = true;
	}
	return line_status(*p, index);
}

// Service 2: one character in, waiting at most the BIOS time-out for it.
static uint8_t receive(Port *p, int index, uint8_t *c)
{
	*c = 0;
	if (!p)
		return LSR_TIMEOUT;
	long end = detail::now_ms() + BIOS_TIMEOUT_MS;
	bool known = p->ahead >= 0 || p->waiting > 0;  // a status read has announced it
	bool polled = false;                           // poll(2) said readable since the last read
	for (;;) {
		bool from_line = p->ahead < 0;
		Got g = read_byte(*p, c);
		if (g == GOT_BYTE) {
			if (from_line && p->waiting > 0)
				p->waiting--;
			if (!known)
				return line_status(*p, index);
			// Announced by a status read: the line is as the last sample
			// found it, less this byte, with no sample of its own before the
			// caller's echo can go out.
			LineSample s = p->now;
			tell_wait(*p, index, s);
			return uint8_t(detail::status_word(s, s) >> 8);
		}
		p->waiting = 0;
		if (g == GOT_END || p->hung) {
			hang_up(*p, index);  // end of file or EIO: the caller is gone
			return line_status(*p, index) | LSR_TIMEOUT;
		}
		known = false;
		if (p->deaf)
			return line_status(*p, index) | LSR_TIMEOUT;
		if (polled)
			::poll(nullptr, 0, 10);  // readable by poll(2) yet nothing there: read again shortly
		int left = int(end - detail::now_ms());
		if (left < 0 || !(wait_for(p->fd, POLLIN, left) & (POLLIN | POLLHUP | POLLERR)))
			return line_status(*p, index) | LSR_TIMEOUT;
		polled = true;
	}
}

// Service 3: line status in ah, modem status in al. A status read that
// finds no caller's byte to take is an idle call, which may sleep in the
// idle wait (wait.cpp); the line is sampled again when the wait ended for
// this port.
static uint16_t status(Port *p, int index)
{
	int slot = index >= 0 && index < PORTS ? detail::WAIT_PORT + index : -1;
	if (!p) {
		detail::idle(slot);
		return uint16_t(LSR_TIMEOUT) << 8;
	}
	LineSample s;
	sample(*p, index, true, s);
	if (!(s.data_ready && s.dcd) && detail::idle(slot) > 0)
		sample(*p, index, true, s);
	if (s.data_ready && s.dcd)
		detail::wait_input_came();
	uint16_t w = detail::status_word(s, p->last);
	p->last = s;
	return w;
}

int int86(int intno, REGS *in, REGS *out)
{
	REGS r = *in;
	if (intno != 0x14) {
		r.x.cflag = 1;
		*out = r;
		return r.x.ax;
	}
	int index = int16_t(r.x.dx);
	Port *p = port(index);
	switch (r.h.ah) {
	case 0:  // initialise: the line keeps the host's settings
	case 3:
		r.x.ax = status(p, index);
		break;
	case 1:
		r.h.ah = send(p, index, r.h.al);
		break;
	case 2: {
		uint8_t c;
		r.h.ah = receive(p, index, &c);
		r.h.al = c;
		break;
	}
	default:
		r.h.ah = LSR_TIMEOUT;
		break;
	}
	r.x.cflag = 0;
	*out = r;
	return r.x.ax;
}

}  // namespace dos
