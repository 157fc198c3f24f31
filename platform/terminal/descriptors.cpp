// descriptors.cpp: a line or the terminal kept off the standard descriptors, and whose turn a shared terminal is.
#include <fcntl.h>
#include <unistd.h>

#include "platform/terminal/terminal.h"

namespace dos::detail {

int off_standard(int fd)
{
	if (fd > STDERR_FILENO)
		return fd;
	int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	::close(fd);
	return moved;
}

bool owns_terminal(int fd)
{
	// No job control over a terminal that is not ours to share (ENOTTY).
	pid_t fg = tcgetpgrp(fd);
	return fg == -1 || fg == getpgrp();
}

}  // namespace dos::detail
