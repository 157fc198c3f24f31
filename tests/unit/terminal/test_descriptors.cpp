// test_descriptors.cpp: a line kept off the standard descriptors, and whose turn a shared terminal is.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/terminal.h"
#include "scratch.h"

namespace {

// A line opened where a standard descriptor was closed is moved above
// them, close-on-exec, the same file, the low one closed; one above them
// stays as it is; one that is no descriptor gives -1. Each in a child, whose
// standard descriptors it may close.
TEST(Descriptors, OffTheStandardDescriptors)
{
	struct Case {
		const char *name;
		int fd;      // the descriptor the line is opened at
		bool moved;  // false: returned as it is
		int result;  // for a descriptor that is not open: -1
	} cases[] = {
		{.name = "at standard input", .fd = 0, .moved = true, .result = 0},
		{.name = "at standard output", .fd = 1, .moved = true, .result = 0},
		{.name = "at standard error", .fd = 2, .moved = true, .result = 0},
		{.name = "above them", .fd = 7, .moved = false, .result = 0},
		{.name = "not open", .fd = 2, .moved = false, .result = -1},
	};
	for (const Case &k : cases) {
		pid_t pid = fork();
		if (pid == 0) {
			int fd = open("/dev/null", O_RDWR);
			struct stat want;
			fstat(fd, &want);
			if (k.result == -1) {
				close(k.fd);
			} else if (fd != k.fd) {
				dup2(fd, k.fd);
				close(fd);
			}
			int got = dos::detail::off_standard(k.fd);
			struct stat st;
			if (k.result == -1)
				_exit(got == -1 ? 0 : 1);
			if (fstat(got, &st) != 0 || st.st_ino != want.st_ino || st.st_dev != want.st_dev)
				_exit(2);
			if (!k.moved)
				_exit(got == k.fd ? 0 : 3);
			if (got <= 2)
				_exit(4);
			if (!(fcntl(got, F_GETFD) & FD_CLOEXEC))
				_exit(5);
			_exit(fcntl(k.fd, F_GETFD) == -1 ? 0 : 6);  // the low one closed
		}
		int st = 0;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		EXPECT_TRUE(WIFEXITED(st)) << k.name;
		EXPECT_EQ(WEXITSTATUS(st), 0) << k.name;
	}
}

// A terminal is ours to set while our process group is its foreground one,
// or when it is no controlling terminal of ours; a background job's is not.
// Each in a session of its own, on a new pseudo-terminal.
TEST(Descriptors, OwnsTheTerminalOnlyInTheForeground)
{
	struct Case {
		const char *name;
		bool controlling = false, background = false;
		bool owns;
		bool pipe = false;  // no terminal at all
	} cases[] = {
		{.name = "no terminal", .owns = true, .pipe = true},
		{.name = "the foreground", .controlling = true, .owns = true},
		{.name = "a background job", .controlling = true, .background = true, .owns = false},
		{.name = "not our controlling one", .owns = true},
	};
	for (const Case &k : cases) {
		pid_t pid = fork();
		if (pid == 0) {
			setsid();
			int fd;
			if (k.pipe) {
				int p[2];
				if (pipe(p) != 0)
					_exit(10);
				fd = p[0];
			} else {
				int master = posix_openpt(O_RDWR | O_NOCTTY);
				if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
					_exit(10);
				fd = open(ptsname(master), O_RDWR | (k.controlling ? 0 : O_NOCTTY));
				if (fd < 0)
					_exit(11);
			}
			pid_t job = -1;
			if (k.background) {
				// Another group of the session takes the foreground.
				job = fork();
				if (job == 0) {
					pause();
					_exit(0);
				}
				setpgid(job, job);
				signal(SIGTTOU, SIG_IGN);
				if (tcsetpgrp(fd, job) != 0)
					_exit(12);
			}
			bool owns = dos::detail::owns_terminal(fd);
			if (job > 0)
				kill(job, SIGKILL);
			_exit(owns == k.owns ? 0 : 1);
		}
		int st = 0;
		ASSERT_EQ(waitpid(pid, &st, 0), pid);
		EXPECT_TRUE(WIFEXITED(st)) << k.name;
		EXPECT_EQ(WEXITSTATUS(st), 0) << k.name;
	}
}

}  // namespace
