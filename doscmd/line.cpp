// line.cpp: a command line: the commands between its pipes, each with its redirections, and the status of the whole.
#include <cstring>

#include "doscmd.h"
#include "platform/dos.h"

namespace doscmd {

// What DOS says when the file between two commands cannot be made.
static const char PIPE_FAILED[] = "Intermediate file error during pipe";

// Runs the command (ECHO, DEL or ERASE) left once the redirections are applied.
static int run_builtin(const char *text)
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
			name[n++] = dos::toupper(*p);
	name[n] = '\0';
	if (p - start != ptrdiff_t(n))
		name[0] = '\0';  // too long to be one of ours
	if (n == 0 && *p == '\0')
		return 0;
	if (strcmp(name, "ECHO") == 0)
		return echo(p);
	if (strcmp(name, "DEL") == 0 || strcmp(name, "ERASE") == 0)
		return del(p);
	complain("Bad command or file name");
	return 1;
}

// Runs one command of the line, its redirections applied to this process.
static int run_command(char *text, bool last)
{
	Redirect r;
	if (!split_redirections(text, r)) {
		complain("Syntax error");
		return 1;
	}
	if (r.in[0] && !open_input(r.in))
		return 1;
	if (r.out[0] && !open_output(r.out, r.append))
		return 1;
	return finish_output(run_builtin(text), last);
}

// One command of a pipeline, with the handles it reads from and writes to
// (-1 for the line's own).
struct Stage {
	char *text;
	bool last;
	int in, out, unused;  // unused: the pipe's other end, closed in the child
};

static int run_stage(void *arg)
{
	Stage *s = static_cast<Stage *>(arg);
	if (s->in >= 0) {
		dos::dup2(s->in, dos::STDIN);
		dos::close(s->in);
	}
	if (s->out >= 0) {
		dos::dup2(s->out, dos::STDOUT);
		dos::close(s->out);
		dos::close(s->unused);
	}
	return run_command(s->text, s->last);
}

// Cuts line at its pipes into stages[]; false after the message when a
// command is empty.
static bool split_stages(char *line, char **stages, int *count)
{
	*count = 0;
	stages[(*count)++] = line;
	for (char *p = line; *p; p++)
		if (*p == '|') {
			*p = '\0';
			stages[(*count)++] = p + 1;
		}
	for (int i = 0, n = *count; n > 1 && i < n; i++) {
		const char *q = stages[i];
		while (blank(*q))
			q++;
		if (*q == '\0') {
			complain("Syntax error");
			return false;
		}
	}
	return true;
}

// Starts the stages one after the other, each reading what the one before
// writes; their ids go to ids[], their number to *started. False after the
// message when a pipe or a process cannot be made.
static bool start_stages(char **stages, int count, int *ids, int *started)
{
	int in = -1;
	*started = 0;
	for (int i = 0; i < count; i++) {
		int p[2] = {-1, -1};
		bool last = i == count - 1;
		if (!last && dos::pipe(p) != 0) {
			complain(PIPE_FAILED);
			return false;
		}
		Stage s = {stages[i], last, in, p[1], p[0]};
		int id = dos::fork_child(run_stage, &s);
		if (in >= 0)
			dos::close(in);
		if (!last)
			dos::close(p[1]);
		in = p[0];
		if (id < 0) {
			if (in >= 0)
				dos::close(in);
			complain(PIPE_FAILED);
			return false;
		}
		ids[(*started)++] = id;
	}
	return true;
}

int run_pipeline(char *line)
{
	char *stages[TEXT_MAX / 2 + 1];
	int count;
	if (!split_stages(line, stages, &count))
		return 1;
	if (count == 1)
		return run_command(line, true);
	int ids[TEXT_MAX / 2 + 1];
	int started;
	int status = start_stages(stages, count, ids, &started) ? 0 : 1;
	for (int i = 0; i < started; i++) {
		int code = dos::wait_child(ids[i]);
		if (i == count - 1)
			status = status ? status : code >= 0 ? code : 1;
		else if (code > 0)
			status = 1;  // its error message stands for the line too
	}
	return status;
}

}  // namespace doscmd
