// main.cpp: "doscmd /c <text>": splits the text at pipes, applies redirections, runs ECHO and DEL; never a Unix shell.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/doscmd/doscmd.h"
#include "platform/internal.h"

namespace doscmd {

void complain(const char *message, const char *detail)
{
	fflush(stdout);
	if (detail != nullptr)
		fprintf(stderr, "%s - %s\n", message, detail);
	else
		fprintf(stderr, "%s\n", message);
}

}  // namespace doscmd

namespace {

struct Redirect {
	char in[doscmd::TEXT_MAX];
	char out[doscmd::TEXT_MAX];
	bool append;
};

}  // namespace

static bool blank(char c)
{
	return c == ' ' || c == '\t';
}

// Takes the file name after a redirection sign at *p into name; false when
// there is none.
static bool take_name(const char *&p, char *name, size_t size)
{
	while (blank(*p))
		p++;
	size_t n = 0;
	while (*p && !blank(*p) && *p != '<' && *p != '>' && *p != '|') {
		if (n + 1 < size)
			name[n++] = *p;
		p++;
	}
	name[n] = '\0';
	return n > 0;
}

// Moves the redirections out of text into r; what is left is the command as
// written (blanks before a sign stay, as DOS keeps them).
static bool split_redirections(char *text, Redirect &r)
{
	char cmd[doscmd::TEXT_MAX];
	size_t n = 0;
	r.in[0] = r.out[0] = '\0';
	r.append = false;
	for (const char *p = text; *p;) {
		if (*p == '<') {
			p++;
			if (!take_name(p, r.in, sizeof r.in))
				return false;
		} else if (*p == '>') {
			p++;
			r.append = *p == '>';
			if (r.append)
				p++;
			if (!take_name(p, r.out, sizeof r.out))
				return false;
		} else {
			if (n + 1 < sizeof cmd)
				cmd[n++] = *p;
			p++;
		}
	}
	cmd[n] = '\0';
	memcpy(text, cmd, n + 1);
	return true;
}

static bool open_onto(const char *dos_path, int target, bool writing, bool append)
{
	char host[PATH_MAX];
	int r = dos::detail::resolve_path(dos_path, host, sizeof host);
	if (r == dos::detail::RESOLVE_FAILED || (r == dos::detail::RESOLVE_NEW && !writing))
		return false;
	struct stat st;
	// A read-only file takes no output, for root too, as on a DOS disk.
	if (writing && r == dos::detail::RESOLVE_FOUND && stat(host, &st) == 0 &&
	    S_ISREG(st.st_mode) && dos::detail::read_only(st))
		return false;
	int flags = writing ? (O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC)) : O_RDONLY;
	int fd;
	do
		fd = open(host, flags | O_NOCTTY, 0666);
	while (fd < 0 && errno == EINTR);
	if (fd < 0)
		return false;
	if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
		close(fd);
		return false;
	}
	if (fd != target) {
		dup2(fd, target);
		close(fd);
	}
	return true;
}

static char up(char c)
{
	return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Runs one command of the line, its redirections applied to this process.
static int run_command(char *text)
{
	Redirect r;
	if (!split_redirections(text, r)) {
		doscmd::complain("Syntax error");
		return 1;
	}
	if (r.in[0] && !open_onto(r.in, STDIN_FILENO, false, false)) {
		doscmd::complain("File not found");
		return 1;
	}
	if (r.out[0] && !open_onto(r.out, STDOUT_FILENO, true, r.append)) {
		doscmd::complain("File creation error");
		return 1;
	}

	const char *p = text;
	while (blank(*p))
		p++;
	if (*p == '@')  // no echo of this line: ours never echoes anyway
		p++;
	while (blank(*p))
		p++;
	char name[8];
	size_t n = 0;
	const char *start = p;
	for (; (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9'); p++)
		if (n + 1 < sizeof name)
			name[n++] = up(*p);
	name[n] = '\0';
	if (p - start != ptrdiff_t(n))
		name[0] = '\0';  // too long to be one of ours
	if (n == 0 && *p == '\0')
		return 0;
	if (strcmp(name, "ECHO") == 0)
		return doscmd::echo(p);
	if (strcmp(name, "DEL") == 0 || strcmp(name, "ERASE") == 0)
		return doscmd::del(p);
	doscmd::complain("Bad command or file name");
	return 1;
}

// Runs the commands of a line joined by pipes, each in a process of its own
// whose output feeds the next one's input; the status is the last one's.
static int run_pipeline(char *line)
{
	char *stages[doscmd::TEXT_MAX / 2 + 1];
	int count = 0;
	stages[count++] = line;
	for (char *p = line; *p; p++)
		if (*p == '|') {
			*p = '\0';
			stages[count++] = p + 1;
		}
	if (count == 1)
		return run_command(line);
	for (int i = 0; i < count; i++) {
		const char *q = stages[i];
		while (blank(*q))
			q++;
		if (*q == '\0') {
			doscmd::complain("Syntax error");
			return 1;
		}
	}

	pid_t pids[doscmd::TEXT_MAX / 2 + 1];
	int started = 0, in = -1, status = 0;
	fflush(stdout);
	for (int i = 0; i < count; i++) {
		int p[2] = {-1, -1};
		bool last = i == count - 1;
		if (!last && pipe(p) != 0)
			break;
		pid_t pid = fork();
		if (pid == 0) {
			if (in >= 0) {
				dup2(in, STDIN_FILENO);
				close(in);
			}
			if (!last) {
				dup2(p[1], STDOUT_FILENO);
				close(p[0]);
				close(p[1]);
			}
			int rc = run_command(stages[i]);
			fflush(stdout);
			_exit(rc);
		}
		if (in >= 0)
			close(in);
		if (!last)
			close(p[1]);
		in = p[0];
		if (pid < 0) {
			if (in >= 0)
				close(in);
			status = 1;
			break;
		}
		pids[started++] = pid;
	}
	for (int i = 0; i < started; i++) {
		int st;
		while (waitpid(pids[i], &st, 0) < 0 && errno == EINTR) {
		}
		if (i == count - 1)
			status = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
	}
	return status;
}

int main(int argc, char **argv)
{
	if (argc < 2 || (strcmp(argv[1], "/c") != 0 && strcmp(argv[1], "/C") != 0)) {
		doscmd::complain("Usage: doscmd /c command");
		return 1;
	}
	// The words after /c are one command tail, as DOS hands it over.
	char line[doscmd::TEXT_MAX];
	size_t n = 0;
	for (int i = 2; i < argc; i++) {
		size_t len = strlen(argv[i]);
		if (n + (i > 2) + len + 1 > sizeof line) {
			doscmd::complain("Line too long");
			return 1;
		}
		if (i > 2)
			line[n++] = ' ';
		memcpy(line + n, argv[i], len);
		n += len;
	}
	line[n] = '\0';
	int rc = run_pipeline(line);
	fflush(stdout);
	return rc;
}
