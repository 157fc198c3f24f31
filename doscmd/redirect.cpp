// redirect.cpp: '<', '>' and '>>' as DOS applies them: devices by name, new files under DOS names, hidden, system and read-only files spared.
#include <cstring>

#include "doscmd.h"
#include "platform/dos.h"

namespace doscmd {

// What the redirections remember between calls.
static struct {
	// Standard input and output as doscmd was started with them; -1 when closed.
	int own_input = -1, own_output = -1;
	// The file that this process's output redirection created, as written, to
	// go again when nothing could be written to it; empty for none.
	char created[TEXT_MAX];
} redirection;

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

bool split_redirections(char *text, Redirect &r)
{
	char cmd[TEXT_MAX];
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

void keep_own_handles()
{
	redirection.own_input = dos::dup(dos::STDIN);
	redirection.own_output = dos::dup(dos::STDOUT);
}

// Puts handle in the place of target; -1 leaves target closed.
static void place(int handle, int target)
{
	if (handle == target)
		return;
	if (handle < 0) {
		dos::close(target);
		return;
	}
	dos::dup2(handle, target);
	dos::close(handle);
}

// A device's name counts only in a directory that exists.
static bool missing_directory(const char *dos_path)
{
	return dos::get_attributes(dos_path) < 0 && dos::extended_error() == dos::ERROR_PATH_NOT_FOUND;
}

// A device named by a redirection onto target: NUL is the null device; CON
// the keyboard for input and, for output, the terminal (even when doscmd's
// own output is redirected, as DOS's CON is the screen), or doscmd's own
// standard output where there is no terminal. No device stands behind the
// others here: a redirection to one creates no file of that name, which a
// DOS program sharing the directory could never open.
static bool open_device(Device d, const char *dev, int target, bool writing)
{
	int handle = -1;
	if (d == NUL_DEVICE) {
		handle = dos::open_device("NUL", writing ? dos::OPEN_WRITE : dos::OPEN_READ);
		if (handle < 0) {
			complain(writing ? "File creation error" : "File not found");
			return false;
		}
	} else if (d == CON_DEVICE) {
		if (writing)
			handle = dos::open_device("CON", dos::OPEN_WRITE);
		int own = writing ? redirection.own_output : redirection.own_input;
		if (handle < 0 && own >= 0)
			handle = dos::dup(own);
	} else {
		const char *head = writing ? "Not ready error writing device " : "Not ready error reading device ";
		char message[64];
		size_t h = strlen(head), n = strlen(dev);
		static_assert(sizeof "Not ready error writing device " + DEVICE_MAX <= sizeof message);
		memcpy(message, head, h);
		memcpy(message + h, dev, n + 1);
		complain(message);
		return false;
	}
	place(handle, target);
	return true;
}

// Opens the file a redirection writes: the one the DOS lookup finds (exact,
// case aside, or cut to 8.3), else a new one under the name DOS would give
// it. Wildcards never name a file to write. -1 after the message.
static int open_target(const char *dos_path, bool append, int *taken, char *made, size_t size)
{
	int mode = dos::OPEN_WRITE | (append ? dos::OPEN_APPEND : 0);
	int exists = append ? dos::IF_EXISTS_OPEN : dos::IF_EXISTS_REPLACE;
	made[0] = '\0';
	bool wildcards = strpbrk(dos::name_part(dos_path), "*?") != nullptr;
	int handle = wildcards ? -1 : dos::extopen(dos_path, mode, exists | dos::IF_MISSING_FAIL, taken);
	if (wildcards || (handle < 0 && dos::extended_error() == dos::ERROR_FILE_NOT_FOUND)) {
		if (!created_path(dos_path, made, size)) {
			complain("File creation error");
			return -1;
		}
		handle = dos::extopen(made, mode, exists | dos::IF_MISSING_CREATE, taken);
	}
	if (handle < 0)
		complain(dos::extended_error() == dos::ERROR_ACCESS_DENIED ? "Access denied" : "File creation error");
	return handle;
}

bool open_output(const char *dos_path, bool append)
{
	char dev[DEVICE_MAX];
	Device d = device_of(dos_path, dev);
	if (d != NO_DEVICE) {
		if (missing_directory(dos_path)) {
			complain("File creation error");
			return false;
		}
		return open_device(d, dev, dos::STDOUT, true);
	}
	int taken;
	char made[TEXT_MAX];
	int handle = open_target(dos_path, append, &taken, made, sizeof made);
	if (handle < 0)
		return false;
	if (taken == dos::TOOK_CREATED) {
		size_t n = strnlen(made, sizeof redirection.created - 1);
		memcpy(redirection.created, made, n);
		redirection.created[n] = '\0';
	}
	place(handle, dos::STDOUT);
	return true;
}

bool open_input(const char *dos_path)
{
	char dev[DEVICE_MAX];
	Device d = device_of(dos_path, dev);
	if (d != NO_DEVICE && !missing_directory(dos_path))
		return open_device(d, dev, dos::STDIN, false);
	int taken;
	int handle = dos::extopen(dos_path, dos::OPEN_READ, dos::IF_EXISTS_OPEN | dos::IF_MISSING_FAIL, &taken);
	if (handle < 0) {
		complain("File not found");
		return false;
	}
	place(handle, dos::STDIN);
	return true;
}

int finish_output(int status, bool last)
{
	// DOS's pipes never refuse the writer: a reader that has ended is no
	// failure of the command before it.
	int failure = output_failure();
	if (failure == 0 || (failure == dos::ERROR_BROKEN_PIPE && !last))
		return status;
	complain(failure == dos::ERROR_DISK_FULL ? "Insufficient disk space" : "Write fault");
	if (redirection.created[0] != '\0')
		dos::discard(redirection.created, dos::STDOUT);
	return 1;
}

}  // namespace doscmd
