/* maxrss.c: runs a command and prints its peak resident memory in KiB.
 * Forked from this tiny static program, so the figure is the command's own,
 * not that of whatever started the measurement. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc < 2)
		return 2;
	pid_t pid = fork();
	if (pid == 0) {
		execv(argv[1], argv + 1);
		_exit(127);
	}
	int st;
	struct rusage ru;
	if (wait4(pid, &st, 0, &ru) < 0)
		return 2;
	printf("%ld\n", ru.ru_maxrss);
	return 0;
}
