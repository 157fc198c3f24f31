/* door_echo.c: the baselines for the door's echo: a minimal C loop echoing each byte on a raw pseudo-terminal.
 * With "busy" after the path it polls without ever waiting, which is what a
 * door costs that spins on its port status instead of sleeping in poll(). */
#include <errno.h>
#include <string.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc < 2)
		return 2;
	int fd = open(argv[1], O_RDWR | O_NOCTTY);
	if (fd < 0)
		return 1;
	struct termios t;
	if (tcgetattr(fd, &t) == 0) {
		cfmakeraw(&t);
		tcsetattr(fd, TCSANOW, &t);
	}
	write(fd, "ready", 5);
	unsigned char c;
	if (argc > 2 && strcmp(argv[2], "busy") == 0) {
		fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
		for (;;) {
			ssize_t n = read(fd, &c, 1);
			if (n == 1 && write(fd, &c, 1) != 1)
				return 1;
			if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
				return 0;
		}
	}
	while (read(fd, &c, 1) == 1)
		if (write(fd, &c, 1) != 1)
			return 1;
	return 0;
}
