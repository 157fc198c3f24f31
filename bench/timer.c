/* timer.c: runs commands in interleaved rounds and prints each one's median wall time and peak memory. */
/*
 *   timer ROUNDS WARMUP COMMAND [';;' COMMAND ...]
 *   COMMAND: [-C DIR] [NAME=VALUE ...] PATH [ARG ...]
 *
 * Every round runs each command once, starting one further along the list
 * each time, so a change in the machine's load touches all of them alike.
 * Built static and tiny: a spawned command's peak memory can never be below
 * what its parent had mapped, and this parent has almost nothing. Standard
 * input and output of the commands are /dev/null.
 *
 * One line per command, in the order given, tab-separated:
 *   index  runs  median_ns  q1_ns  q3_ns  rss_mean_kib  rss_max_kib  failures
 * where failures counts runs that did not exit with status 0. Peak memory is
 * a mean: it falls on a few levels a page table or two apart, as the loader
 * places things, and a median jumps between them.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

struct command {
	const char *dir;
	char **argv;
	char **envp;
	long *ns, *kib;
	int failures;
};

/* The environment with NAME=VALUE words put in place of, or beside, ours. */
static char **environment(char **set, int nset)
{
	int n = 0;
	while (environ[n])
		n++;
	char **envp = calloc((size_t)(n + nset + 1), sizeof *envp);
	if (envp == NULL)
		return NULL;
	int k = 0;
	for (int i = 0; i < n; i++) {
		int replaced = 0;
		for (int j = 0; j < nset && !replaced; j++) {
			size_t len = (size_t)(strchr(set[j], '=') - set[j]) + 1;
			replaced = strncmp(environ[i], set[j], len) == 0;
		}
		if (!replaced)
			envp[k++] = environ[i];
	}
	for (int j = 0; j < nset; j++)
		envp[k++] = set[j];
	return envp;
}

/* Splits argv at ";;" into commands; returns their number, -1 on a bad one. */
static int parse(char **argv, struct command *cmds, int max)
{
	int n = 0;
	while (*argv && n < max) {
		struct command *c = &cmds[n];
		memset(c, 0, sizeof *c);
		if (argv[0] && strcmp(argv[0], "-C") == 0 && argv[1]) {
			c->dir = argv[1];
			argv += 2;
		}
		char **set = argv;
		while (*argv && strchr(*argv, '=') && (*argv)[0] != '/')
			argv++;
		int nset = (int)(argv - set);
		c->argv = argv;
		while (*argv && strcmp(*argv, ";;") != 0)
			argv++;
		if (c->argv == argv)
			return -1;
		if (*argv)
			*argv++ = NULL;
		if ((c->envp = environment(set, nset)) == NULL)
			return -1;
		n++;
	}
	return *argv ? -1 : n;
}

static long now_ns(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000000000L + t.tv_nsec;
}

/* One run: wall time from spawn to reaped, the child's own peak memory. */
static int run(struct command *c, long *ns, long *kib)
{
	posix_spawn_file_actions_t fa;
	posix_spawn_file_actions_init(&fa);
	posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
	posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
	if (c->dir)
		posix_spawn_file_actions_addchdir_np(&fa, c->dir);
	long t0 = now_ns();
	pid_t pid;
	int st = 0, ok = posix_spawn(&pid, c->argv[0], &fa, NULL, c->argv, c->envp) == 0;
	struct rusage ru;
	ok = ok && wait4(pid, &st, 0, &ru) == pid;
	*ns = now_ns() - t0;
	*kib = ok ? ru.ru_maxrss : 0;
	posix_spawn_file_actions_destroy(&fa);
	return ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

static int by_value(const void *a, const void *b)
{
	long x = *(const long *)a, y = *(const long *)b;
	return (x > y) - (x < y);
}

static void report(int index, struct command *c, int runs)
{
	qsort(c->ns, (size_t)runs, sizeof *c->ns, by_value);
	long sum = 0, max = 0;
	for (int i = 0; i < runs; i++) {
		sum += c->kib[i];
		max = c->kib[i] > max ? c->kib[i] : max;
	}
	printf("%d\t%d\t%ld\t%ld\t%ld\t%ld\t%ld\t%d\n", index, runs, c->ns[runs / 2], c->ns[runs / 4],
	       c->ns[runs * 3 / 4], (sum + runs / 2) / runs, max, c->failures);
}

int main(int argc, char **argv)
{
	enum { MAX_COMMANDS = 16 };
	struct command cmds[MAX_COMMANDS];
	if (argc < 4)
		return 2;
	int rounds = atoi(argv[1]), warm = atoi(argv[2]);
	int n = parse(argv + 3, cmds, MAX_COMMANDS);
	if (rounds < 1 || warm < 0 || n < 1) {
		fputs("usage: timer ROUNDS WARMUP [-C DIR] [NAME=VALUE ...] PATH [ARG ...] [;; ...]\n", stderr);
		return 2;
	}
	for (int i = 0; i < n; i++) {
		cmds[i].ns = calloc((size_t)rounds, sizeof(long));
		cmds[i].kib = calloc((size_t)rounds, sizeof(long));
		if (!cmds[i].ns || !cmds[i].kib)
			return 2;
	}
	long ns, kib;
	for (int r = 0; r < warm + rounds; r++)
		for (int j = 0; j < n; j++) {
			struct command *c = &cmds[(r + j) % n];
			int ok = run(c, &ns, &kib);
			if (r < warm)
				continue;
			c->ns[r - warm] = ns;
			c->kib[r - warm] = kib;
			c->failures += !ok;
		}
	for (int i = 0; i < n; i++)
		report(i, &cmds[i], rounds);
	return 0;
}
