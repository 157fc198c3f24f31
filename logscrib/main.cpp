// main.cpp: logscrib's entry: the configuration file, line 30 and the node number name the log that takes the note.
#include <cstring>

#include "logscrib.h"
#include "platform/dos.h"
#include "tools/tools.h"

int main(int argc, char **argv)
{
	char pcbdat[VALUE_MAX + 1];
	char pcb[VALUE_MAX + 1];
	char caller[VALUE_MAX + 1];

	copy_env("PCBDAT", pcbdat, sizeof pcbdat, "PCBDAT is longer than 84 characters");
	const char *node = getnode();
	memcpy(pcb, node, strlen(node) + 1);
	if (pcbdat[0] == '\0')
		memcpy(pcbdat, "PCBOARD.DAT", sizeof "PCBOARD.DAT");
	// The whole of line 30 names the log: cut, it would name another.
	if (Readwholeline(pcbdat, caller, 30) == 0) {
		dos::printf("Line 30 of %s is longer than 79 characters\n", pcbdat);
		dos::exit(1);
	}
	append_text(caller, sizeof caller, pcb);
	parse_args(argc, argv);
	set_date_time();
	process_args(argc, argv);
	open_wfile(caller);
	return 0;
}
