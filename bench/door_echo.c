/* door_echo.c: the baseline for the door's echo: a minimal C loop echoing each byte on a raw pseudo-terminal. */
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
	while (read(fd, &c, 1) == 1)
		if (write(fd, &c, 1) != 1)
			return 1;
	return 0;
}
