/* door_echo.c: the lower bound for the door's echo: a C loop echoing each byte on a raw pseudo-terminal, one descriptor, no local copy. */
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
	if (write(fd, "ready", 5) != 5)
		return 1;
	unsigned char c;
	while (read(fd, &c, 1) == 1)
		if (write(fd, &c, 1) != 1)
			return 1;
	return 0;
}
