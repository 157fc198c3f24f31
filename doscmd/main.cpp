// main.cpp: "doscmd /c <text>": the DOS-style command interpreter's entry; never a Unix shell.
#include <cstring>

#include "doscmd.h"
#include "platform/dos.h"

int main(int argc, char **argv)
{
	// As a DOS command tail: no word ends a line (or the file) for ECHO's reader.
	dos::arguments(argc, argv);
	if (argc == 2 && strcmp(argv[1], "--help") == 0) {
		const char help[] = "Usage: doscmd /c command\n"
							"Runs one DOS command line: ECHO, DEL or ERASE, one | between two\n"
							"commands, and > file, >> file and < file. Never a Unix shell.\n";
		return dos::write(dos::STDOUT, help, sizeof help - 1) == int(sizeof help - 1) ? 0 : 1;
	}
	if (argc == 2 && strcmp(argv[1], "--version") == 0) {
		const char version[] = "doscmd (bbsdoors) " BBSDOORS_VERSION "\n";
		return dos::write(dos::STDOUT, version, sizeof version - 1) == int(sizeof version - 1) ? 0 : 1;
	}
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
	doscmd::keep_own_handles();
	return doscmd::run_pipeline(line);
}
