// main.cpp: "doscmd /c <text>": splits the text at pipes, applies redirections, runs ECHO and DEL; never a Unix shell.
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "doscmd/doscmd.h"
#include "platform/files/files.h"

namespace {

struct Redirect {
	char in[doscmd::TEXT_MAX];
	char out[doscmd::TEXT_MAX];
	bool append;
};

enum Device { NO_DEVICE, NUL_DEVICE, CON_DEVICE, OTHER_DEVICE };

// The file that this process's output redirection created, to go again when
// nothing could be written to it.
struct Created {
	char host[PATH_MAX];
	dev_t dev;
	ino_t ino;
	bool made;
} created;

// Standard input and output as doscmd was started with them, which CON
// names in every command of a line, a pipe's included; -1 when closed.
int own_input = -1, own_output = -1;

// The first error in writing standard output, for its message.
int write_error = 0;

}  // namespace

namespace doscmd {

void flush_output()
{
	if (fflush(stdout) != 0 && write_error == 0)
		write_error = errno;
}

void complain(const char *message, const char *detail)
{
	flush_output();
	if (detail != nullptr)
		fprintf(stderr, "%s - %s\n", message, detail);
	else
		fprintf(stderr, "%s\n", message);
}

}  // namespace doscmd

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

// Opens path with flags into fd, never as a controlling terminal; false when
// it cannot be opened.
static bool open_retry(const char *path, int flags, int &fd)
{
	do
		fd = open(path, flags | O_NOCTTY, 0666);
	while (fd < 0 && errno == EINTR);
	return fd >= 0;
}

// Puts fd in the place of target; fd -1 leaves target closed.
static void place(int fd, int target)
{
	if (fd == target)
		return;
	if (fd < 0) {
		close(target);
		return;
	}
	dup2(fd, target);
	close(fd);
}

static char up(char c)
{
	return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// The DOS devices that no host device stands for here: a redirection to one
// creates no file of that name, which a DOS program sharing the directory
// could never open.
static const char *const UNAVAILABLE_DEVICES[] = {"AUX",  "PRN",  "CLOCK$", "COM1", "COM2",
                                                   "COM3", "COM4", "LPT1",   "LPT2", "LPT3"};

// What the last component of a DOS path names when it is a device: DOS
// knows a device by the name before the dot, in any directory, with any
// extension, and with a colon after a bare name ("PRN:"). The device's name,
// upper-cased, goes to dev[size].
static Device device_of(const char *dos_path, char *dev, size_t size)
{
	const char *name = dos_path;
	for (const char *p = dos_path; *p; p++)
		if (*p == '\\' || *p == '/' || (p == dos_path + 1 && *p == ':'))
			name = p + 1;
	size_t n = strcspn(name, ".");
	if (name[n] == '\0' && n > 1 && name[n - 1] == ':')
		n--;
	if (n == 0 || n >= size)
		return NO_DEVICE;
	for (size_t i = 0; i < n; i++)
		dev[i] = up(name[i]);
	dev[n] = '\0';
	if (strcmp(dev, "NUL") == 0)
		return NUL_DEVICE;
	if (strcmp(dev, "CON") == 0)
		return CON_DEVICE;
	for (const char *d : UNAVAILABLE_DEVICES)
		if (strcmp(dev, d) == 0)
			return OTHER_DEVICE;
	return NO_DEVICE;
}

// A device named by a redirection onto target: NUL is the null device; CON
// the keyboard for input and, for output, the terminal (even when doscmd's
// own output is redirected, as DOS's CON is the screen), or doscmd's own
// standard output where there is no terminal. The other devices are refused.
static bool open_device(Device d, const char *dev, int target, bool writing)
{
	int fd = -1;
	if (d == NUL_DEVICE) {
		if (!open_retry("/dev/null", writing ? O_WRONLY : O_RDONLY, fd)) {
			doscmd::complain(writing ? "File creation error" : "File not found");
			return false;
		}
	} else if (d == CON_DEVICE) {
		if (!writing || !open_retry("/dev/tty", O_WRONLY, fd)) {
			int own = writing ? own_output : own_input;
			fd = own >= 0 ? dup(own) : -1;
		}
	} else {
		char message[64];
		snprintf(message, sizeof message, "Not ready error %s device %s", writing ? "writing" : "reading",
		         dev);
		doscmd::complain(message);
		return false;
	}
	place(fd, target);
	return true;
}

// A file that DOS never lets a redirection replace or extend: hidden,
// system or read-only (the last for root too, as on a DOS disk).
static bool protected_file(const char *host, const struct stat &st)
{
	const char *slash = strrchr(host, '/');
	uint8_t a = dos::detail::host_attrib(host, slash ? slash + 1 : host, st);
	return S_ISREG(st.st_mode) && (a & (dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_RDONLY)) != 0;
}

// Opens the file host names, which exists, for '>' (emptied) or '>>'; the
// attributes are checked again on the file opened before anything in it
// goes. false after the message.
static bool open_existing(const char *host, bool append, int &fd)
{
	struct stat st;
	if (stat(host, &st) == 0 && protected_file(host, st)) {
		doscmd::complain("Access denied");
		return false;
	}
	if (!open_retry(host, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), fd)) {
		doscmd::complain("File creation error");
		return false;
	}
	const char *message = nullptr;
	if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
		message = "File creation error";
	else if (protected_file(host, st))
		message = "Access denied";
	else if (S_ISREG(st.st_mode) && !append && ftruncate(fd, 0) != 0)
		message = "File creation error";
	if (message != nullptr) {
		close(fd);
		doscmd::complain(message);
		return false;
	}
	return true;
}

// Notes the file that this redirection made, open as fd: it goes again when
// nothing can be written to it.
static void remember_created(const char *host, int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0 ||
	    snprintf(created.host, sizeof created.host, "%s", host) >= int(sizeof created.host))
		return;
	created.dev = st.st_dev;
	created.ino = st.st_ino;
	created.made = true;
}

// The redirection of standard output to dos_path, '>' or '>>'; false after
// the message.
static bool open_output(const char *dos_path, bool append)
{
	char host[PATH_MAX], dev[8];
	int r = dos::detail::resolve_path(dos_path, host, sizeof host);
	if (r == dos::detail::RESOLVE_FAILED) {
		doscmd::complain("File creation error");
		return false;
	}
	Device d = device_of(dos_path, dev, sizeof dev);
	if (d != NO_DEVICE)
		return open_device(d, dev, STDOUT_FILENO, true);

	int fd = -1;
	bool made = r == dos::detail::RESOLVE_NEW &&
	            open_retry(host, O_WRONLY | O_CREAT | O_EXCL | (append ? O_APPEND : 0), fd);
	if (!made && r == dos::detail::RESOLVE_NEW && errno != EEXIST) {
		doscmd::complain("File creation error");
		return false;
	}
	// A name that has appeared meanwhile is a file that was there.
	if (!made && !open_existing(host, append, fd))
		return false;
	if (made)
		remember_created(host, fd);
	place(fd, STDOUT_FILENO);
	return true;
}

// The redirection of standard input from dos_path; false after the message.
static bool open_input(const char *dos_path)
{
	char host[PATH_MAX], dev[8];
	int r = dos::detail::resolve_path(dos_path, host, sizeof host);
	Device d = device_of(dos_path, dev, sizeof dev);
	if (r != dos::detail::RESOLVE_FAILED && d != NO_DEVICE)
		return open_device(d, dev, STDIN_FILENO, false);
	int fd = -1;
	struct stat st;
	if (r != dos::detail::RESOLVE_FOUND || !open_retry(host, O_RDONLY, fd)) {
		doscmd::complain("File not found");
		return false;
	}
	if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
		close(fd);
		doscmd::complain("File not found");
		return false;
	}
	place(fd, STDIN_FILENO);
	return true;
}

// Standard output at the end of a command: what could not be written is
// reported, and a file that this command's redirection created and that
// nothing reached goes again. A pipe whose reader has ended is no failure of
// a command before a '|' (DOS's pipes never refuse the writer).
static int finish_output(int status, bool last)
{
	doscmd::flush_output();
	if (!ferror(stdout) || (write_error == EPIPE && !last))
		return status;
	bool full = write_error == ENOSPC || write_error == EDQUOT || write_error == EFBIG;
	doscmd::complain(full ? "Insufficient disk space" : "Write fault");
	struct stat now, file;
	if (created.made && fstat(STDOUT_FILENO, &now) == 0 && now.st_size == 0 &&
	    stat(created.host, &file) == 0 && file.st_dev == created.dev && file.st_ino == created.ino)
		unlink(created.host);
	return 1;
}

// Runs the command left once the redirections are applied.
static int run_line(const char *text)
{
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

// Runs one command of the line, its redirections applied to this process.
static int run_command(char *text, bool last)
{
	Redirect r;
	if (!split_redirections(text, r)) {
		doscmd::complain("Syntax error");
		return 1;
	}
	if (r.in[0] && !open_input(r.in))
		return 1;
	if (r.out[0] && !open_output(r.out, r.append))
		return 1;
	return finish_output(run_line(text), last);
}

// Runs the commands of a line joined by pipes, each in a process of its own
// whose output feeds the next one's input; the status is the last one's, or
// 1 when one before it failed.
static int run_pipeline(char *line)
{
	// What DOS says when the file between two commands cannot be made.
	static const char PIPE_FAILED[] = "Intermediate file error during pipe";
	char *stages[doscmd::TEXT_MAX / 2 + 1];
	int count = 0;
	stages[count++] = line;
	for (char *p = line; *p; p++)
		if (*p == '|') {
			*p = '\0';
			stages[count++] = p + 1;
		}
	if (count == 1)
		return run_command(line, true);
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
		if (!last && pipe(p) != 0) {
			doscmd::complain(PIPE_FAILED);
			status = 1;
			break;
		}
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
			_exit(run_command(stages[i], last));
		}
		if (in >= 0)
			close(in);
		if (!last)
			close(p[1]);
		in = p[0];
		if (pid < 0) {
			if (in >= 0)
				close(in);
			doscmd::complain(PIPE_FAILED);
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
			status = status ? status : WIFEXITED(st) ? WEXITSTATUS(st) : 1;
		else if (WIFEXITED(st) && WEXITSTATUS(st) != 0)
			status = 1;  // its error message stands for the line too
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
	own_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	own_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
	// Past the file-size limit a write then fails and is reported like a
	// full disk, instead of the signal ending doscmd with its file half made.
	signal(SIGXFSZ, SIG_IGN);
	int rc = run_pipeline(line);
	fflush(stdout);
	return rc;
}
