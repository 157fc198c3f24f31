// doscmd_run.h: runs the doscmd interpreter built beside the unit tests, with its output captured.
#pragma once

#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.h"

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

// "doscmd /c text" in directory cwd, with input as its standard input.
inline Result run(const std::string &cwd, const std::string &text, const std::string &input = "")
{
	scratch::Dir io;
	std::string in = io.put("in", input), out = io / "out", err = io / "err";
	std::string prog = bin_dir() + "/doscmd";
	pid_t pid = fork();
	if (pid == 0) {
		int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0600),
		    e = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
		dup2(i, 0);
		dup2(o, 1);
		dup2(e, 2);
		if (chdir(cwd.c_str()) != 0)
			_exit(126);
		execl(prog.c_str(), prog.c_str(), "/c", text.c_str(), (char *)nullptr);
		_exit(127);
	}
	int st = 0;
	waitpid(pid, &st, 0);
	return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, scratch::slurp(out), scratch::slurp(err)};
}

}  // namespace doscmd_run
