// system.cpp: the command interpreter: COMSPEC, or the DOS-style doscmd built with the programs; never a Unix shell.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// DOS keeps a command tail of 127 bytes: the switch, the letter, a blank and
// the text leave 123 for the text itself.
static const size_t COMMAND_MAX = 123;

// The interpreter built with the programs, installed beside them.
static const char OWN_INTERPRETER[] = "doscmd";

// The Linux program that stands for the command interpreter into path[size].
static bool interpreter(char *path, size_t size)
{
	const char *comspec = ::getenv("COMSPEC");
	if (comspec != nullptr && *comspec != '\0')
		return detail::resolve_path(comspec, path, size) == detail::RESOLVE_FOUND;

	char self[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	if (n <= 0)
		return false;
	self[n] = '\0';
	char *slash = strrchr(self, '/');
	if (slash == nullptr)
		return false;
	slash[1] = '\0';
	return dos::format(path, size, "%s%s", self, OWN_INTERPRETER) < int(size);
}

int system(const char *command)
{
	if (command == nullptr || strlen(command) > COMMAND_MAX)
		return -1;
	char path[PATH_MAX];
	struct stat st;
	if (!interpreter(path, sizeof path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
		return -1;

	dos::flush_stdout();
	fflush(stderr);

	// The child reports a failed exec through this pipe; it closes unwritten
	// on a successful one, which is how the interpreter is known to have run.
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return -1;
	pid_t pid = fork();
	if (pid < 0) {
		::close(report[0]);
		::close(report[1]);
		return -1;
	}
	if (pid == 0) {
		::close(report[0]);
		char slash_c[] = "/c";
		char *argv[] = {path, slash_c, const_cast<char *>(command), nullptr};
		execv(path, argv);
		int err = errno;
		(void)!::write(report[1], &err, sizeof err);
		_exit(127);
	}
	::close(report[1]);
	int err = 0;
	ssize_t got;
	do
		got = ::read(report[0], &err, sizeof err);
	while (got < 0 && errno == EINTR);
	::close(report[0]);
	int status;
	while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
	}
	return got == 0 ? 0 : -1;
}

}  // namespace dos
