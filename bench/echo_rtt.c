/* echo_rtt.c: times echoes through a pseudo-terminal: a blank out on one descriptor, the first byte back on another. */
/*
 *   echo_rtt WRITE_FD READ_FD COUNT WARMUP SECONDS
 *
 * Sends one blank, waits for whatever comes back, and times the pair, COUNT
 * times after WARMUP untimed ones, or until SECONDS have passed. Written in C
 * so the figure is the program's and not the measurer's. Prints key value
 * lines: echoes, median_ns, p99_ns, max_ns, lost (echoes that never came
 * within two seconds; the run stops at the first).
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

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
static long echo(int wfd, int rfd)
{
	char buf[256];
	struct pollfd p = {rfd, POLLIN, 0};
	drain(rfd);
	long t0 = now_ns();
	if (write(wfd, " ", 1) != 1)
		return -1;
	if (poll(&p, 1, 2000) != 1 || !(p.revents & POLLIN) || read(rfd, buf, sizeof buf) <= 0)
		return -1;
	return now_ns() - t0;
}

static int by_value(const void *a, const void *b)
{
	long x = *(const long *)a, y = *(const long *)b;
	return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
	if (argc != 6)
		return 2;
	int wfd = atoi(argv[1]), rfd = atoi(argv[2]), count = atoi(argv[3]), warm = atoi(argv[4]);
	long until = now_ns() + (long)(atof(argv[5]) * 1e9);
	long *ns = calloc((size_t)(count > 0 ? count : 1), sizeof *ns);
	if (ns == NULL)
		return 2;
	int n = 0, lost = 0;
	for (int i = 0; i < warm + count && now_ns() < until; i++) {
		long t = echo(wfd, rfd);
		if (t < 0) {
			lost++;
			break;
		}
		if (i >= warm)
			ns[n++] = t;
	}
	qsort(ns, (size_t)n, sizeof *ns, by_value);
	printf("echoes %d\n", n);
	if (n > 0)
		printf("median_ns %ld\np99_ns %ld\nmax_ns %ld\n", ns[n / 2], ns[n * 99 / 100], ns[n - 1]);
	printf("lost %d\n", lost);
	return 0;
}
