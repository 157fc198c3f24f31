// main.cpp: logscrib's entry: --help and --version, then the configuration file, line 30 and the node number name the log that takes the note.
#include <cstring>

#include "logscrib.h"
#include "platform/dos.h"
#include "tools/tools.h"

// --help or --version alone: answered before the configuration or the
// log is even looked at, so a first try never lands in a live log.
static void answer_asking(int argc, char **argv)
{
	if (argc != 2)
		return;
	if (strcmp(argv[1], "--help") == 0) {
		dos::printf("\nSyntax: LOGSCRIB [/B] [/E] [/T] text\n");
		dos::printf("\nWhere /B = Separator line before the entry");
		dos::printf("\n      /E = Separator line after the entry");
		dos::printf("\n      /T = Text only  (no date and time)\n");
		dos::printf("\nThe entry goes to the caller log of the node (PCB /NODE:, or PCBNODE),");
		dos::printf("\nnamed by line 30 of PCBOARD.DAT (or the file PCBDAT names)\n");
		dos::printf("\n\nReturns ERRORLEVEL 0 when the entry was written, 1 or 255 if not\n");
		dos::printf("\nEnvironment:\n"
		            "  PCB                          the host's options; /NODE:n names the node\n"
		            "  PCBNODE                      the node number, when PCB names none\n"
		            "  PCBDAT                       the configuration file (default PCBOARD.DAT)\n"
		            "  DOS_DRIVE_A ... DOS_DRIVE_Z  the directory behind each DOS drive letter\n"
		            "  TZ                           the time zone of the entry's date and time\n"
		            "\nSee logscrib(1).\n");
		dos::exit(0);
	}
	if (strcmp(argv[1], "--version") == 0) {
		dos::printf("logscrib (bbsdoors) %s\n", BBSDOORS_VERSION);
		dos::exit(0);
	}
}

int main(int argc, char **argv)
{
	// A word with a line end in it would forge a second line in the log.
	dos::arguments(argc, argv);
	answer_asking(argc, argv);
	char pcbdat[VALUE_MAX + 1];
	// The node number text (getnode), not PCB's value: the log's name is
	// line 30 with this after it.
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
