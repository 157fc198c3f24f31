// run.h: the doscmd interpreter built beside the unit tests, run on a scratch directory, and what its tests share.
#pragma once

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.h"

// Runs the doscmd interpreter built beside the unit tests, with its output captured.
namespace doscmd_run {

// The directory the unit test binary runs from, where doscmd is built too.
inline std::string bin_dir()
{
	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		return ".";
	self[n] = '\0';
	std::string s = self;
	return s.substr(0, s.rfind('/'));
}

struct Result {
	int status;  // exit code, or -1 when killed
	std::string out, err;
};

// "doscmd /c text" in directory cwd, with input as its standard input, in a
// session of its own without a terminal; setup runs in the child just before
// doscmd starts. Standard error comes through a pipe, which a file-size limit
// set up there does not reach.
inline Result run(const std::string &cwd, const std::string &text, const std::string &input = "",
                  const std::function<void()> &setup = nullptr)
{
	scratch::Dir io;
	std::string in = io.put("in", input), out = io / "out";
	std::string prog = bin_dir() + "/doscmd";
	int e[2];
	if (pipe(e) != 0)
		return {-1, "", ""};
	pid_t pid = fork();
	if (pid == 0) {
		int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0600);
		dup2(i, 0);
		dup2(o, 1);
		dup2(e[1], 2);
		close(e[0]);
		close(e[1]);
		if (chdir(cwd.c_str()) != 0 || setsid() < 0)
			_exit(126);
		if (setup)
			setup();
		execl(prog.c_str(), prog.c_str(), "/c", text.c_str(), (char *)nullptr);
		_exit(127);
	}
	close(e[1]);
	std::string err = scratch::drain(e[0]);
	int st = 0;
	waitpid(pid, &st, 0);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, scratch::slurp(out), err};
}

inline const std::string QUESTION = "All files in directory will be deleted!\nAre you sure (Y/N)?";
// A case's file that must not exist afterwards.
inline const std::string ABSENT = "(absent)";

// The file a case names holds bytes afterwards, or is absent; no name, no check.
inline void expect_file(const std::string &dir, const std::string &file, const std::string &bytes,
                        const std::string &what)
{
	if (bytes == ABSENT) {
		EXPECT_FALSE(std::filesystem::exists(dir + "/" + file)) << what;
	} else if (!file.empty()) {
		EXPECT_EQ(scratch::slurp(dir + "/" + file), bytes) << what;
	}
}

// Run in doscmd's place before it starts: after 10 seconds, doscmd and every
// process of its line are killed, so an open that waits fails the test
// instead of hanging it. The watchdog goes with doscmd, and holds none of its
// handles.
inline void deadline()
{
	pid_t line = getpid();  // doscmd's own, its session's and its group's
	if (fork() != 0)
		return;
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	if (getppid() != line)
		_exit(0);
	for (int fd = 0; fd < 3; fd++)
		close(fd);
	sleep(10);
	kill(-line, SIGKILL);
	_exit(0);
}

}  // namespace doscmd_run
