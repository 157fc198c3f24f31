/* echo_rtt.c: times echoes through pseudo-terminals: a blank out, the first byte back, one line after another in turn. */
/*
 *   echo_rtt COUNT WARMUP SECONDS GAP_US FD [FD ...]
 *
 * Each FD is the far end of a program's line. A blank goes out on the
 * first, its echo is awaited and timed, then the next FD, and so on round
 * after round: COUNT timed rounds after WARMUP untimed ones, or until
 * SECONDS have passed. Each blank goes out GAP_US microseconds after the
 * echo before, as a caller's keys come apart: a program that polls for a
 * while after each output is asleep by then, as it is when a key really
 * comes, so what is timed is its waking up and its work. Taking turns echo by echo lets a change in the
 * machine's load touch every program alike; written in C so the figure is
 * the programs' and not the measurer's. A line whose echo does not come
 * within two seconds is counted lost and left out from then on.
 *
 * One line per FD, in the order given, tab-separated:
 *   index  echoes  median_ns  p99_ns  max_ns  lost
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { MAX_LINES = 8 };

struct line {
	int fd, n, lost;
	long *ns;
};

static long now_ns(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000000000L + t.tv_nsec;
}

/* Whatever is still on its way from an echo before, so it is not taken for
 * the next one. */
static void drain(int fd)
{
	char buf[256];
	struct pollfd p = {fd, POLLIN, 0};
	while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0)
		;
}

/* One echo in nanoseconds; -1 when nothing came back. */
static long echo(int fd)
{
	char buf[256];
	struct pollfd p = {fd, POLLIN, 0};
	drain(fd);
	long t0 = now_ns();
	if (write(fd, " ", 1) != 1)
		return -1;
	if (poll(&p, 1, 2000) != 1 || !(p.revents & POLLIN) || read(fd, buf, sizeof buf) <= 0)
		return -1;
	return now_ns() - t0;
}

static int by_value(const void *a, const void *b)
{
	long x = *(const long *)a, y = *(const long *)b;
	return (x > y) - (x < y);
}

static void report(int index, struct line *l)
{
	qsort(l->ns, (size_t)l->n, sizeof *l->ns, by_value);
	printf("%d\t%d\t%ld\t%ld\t%ld\t%d\n", index, l->n, l->n ? l->ns[l->n / 2] : 0,
	       l->n ? l->ns[l->n * 99 / 100] : 0, l->n ? l->ns[l->n - 1] : 0, l->lost);
}

int main(int argc, char **argv)
{
	struct line lines[MAX_LINES];
	int nl = argc - 5;
	if (argc < 6 || nl > MAX_LINES)
		return 2;
	int count = atoi(argv[1]), warm = atoi(argv[2]);
	long until = now_ns() + (long)(atof(argv[3]) * 1e9);
	long gap = atol(argv[4]) * 1000;
	struct timespec pause = {gap / 1000000000L, gap % 1000000000L};
	for (int i = 0; i < nl; i++) {
		lines[i] =
			(struct line){atoi(argv[5 + i]), 0, 0, calloc((size_t)(count > 0 ? count : 1), sizeof(long))};
		if (lines[i].ns == NULL)
			return 2;
	}
	for (int r = 0; r < warm + count && now_ns() < until; r++)
		for (int i = 0; i < nl; i++) {
			struct line *l = &lines[i];
			if (l->lost)
				continue;
			if (gap > 0)
				nanosleep(&pause, NULL);
			long t = echo(l->fd);
			if (t < 0)
				l->lost = 1;
			else if (r >= warm)
				l->ns[l->n++] = t;
		}
	for (int i = 0; i < nl; i++)
		report(i, &lines[i]);
	return 0;
}
