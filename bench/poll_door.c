/* poll_door.c: the least a door can do while it waits: poll() without a time-out on the keyboard and the port, '*' echoed to both. */
/*
 *   poll_door PORT     online: the caller on PORT, the local screen on standard output
 *   poll_door fd:N     online: the caller on descriptor N, left open (a socket)
 *   poll_door -        local mode: the keyboard alone
 *
 * It prompts as the door does, then sleeps in poll() until a key or a byte
 * from the caller comes, and echoes it as the door does: a blank as a blank,
 * anything else as '*', on the caller's line (while it is there) and on the
 * local screen. A line or keyboard that hangs up or ends leaves the poll set;
 * with neither left it ends. No reply is kept: it is a baseline for timing,
 * not a door.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static const char PROMPT[] = "\r\n\r\nPlease input password: ";

/* Raw as the door makes its lines: no echo, no line editing, no signal
 * keys, no translation; output processing only where asked. */
static void raw(int fd, int keep_output)
{
	struct termios t;
	if (tcgetattr(fd, &t) != 0)
		return;
	t.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
	t.c_iflag &= ~(tcflag_t)(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
	if (!keep_output)
		t.c_oflag &= ~(tcflag_t)OPOST;
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	tcsetattr(fd, TCSANOW, &t);
}

static void put(int fd, const char *p, size_t n)
{
	while (fd >= 0 && n > 0) {
		ssize_t w = write(fd, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return;
		p += w;
		n -= (size_t)w;
	}
}

/* Reads what one descriptor has and echoes it; 0 when it has ended. */
static int take(int fd, int port)
{
	char in[256], out[256];
	ssize_t n = read(fd, in, sizeof in);
	if (n < 0 && (errno == EINTR || errno == EAGAIN))
		return 1;
	if (n <= 0)
		return 0;
	for (ssize_t i = 0; i < n; i++)
		out[i] = in[i] == ' ' ? ' ' : '*';
	put(port, out, (size_t)n);
	put(1, out, (size_t)n);
	return 1;
}

int main(int argc, char **argv)
{
	if (argc != 2)
		return 2;
	int port = -1;
	if (strncmp(argv[1], "fd:", 3) == 0)
		port = atoi(argv[1] + 3);
	else if (strcmp(argv[1], "-") != 0 && (port = open(argv[1], O_RDWR | O_NOCTTY)) < 0)
		return 2;
	signal(SIGPIPE, SIG_IGN); /* a caller gone is a failed write, as for the door */
	raw(0, 1);
	raw(port, 0);
	put(port, PROMPT, sizeof PROMPT - 1);
	put(1, PROMPT, sizeof PROMPT - 1);
	struct pollfd fds[2] = {{0, POLLIN, 0}, {port, POLLIN, 0}};
	while (fds[0].fd >= 0 || fds[1].fd >= 0) {
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return 1;
		}
		/* A waiting key comes before the caller's byte. */
		for (int i = 0; i < 2; i++) {
			if (fds[i].revents == 0)
				continue;
			if ((fds[i].revents & POLLNVAL) || !take(fds[i].fd, port)) {
				if (i == 1)
					port = -1;
				fds[i].fd = -1;
			}
		}
	}
	return 1;
}
