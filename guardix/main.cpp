// main.cpp: guardix's entry: the usage text, the options, the dialogue and the exit code the host's script tests.
#include <cstring>

#include "guardix.h"
#include "platform/dos.h"

int main(int argc, char **argv)
{
	// The expected password, kept here once the command line no longer shows it.
	char expected[80];
	char reply[12];
	// Keys typed at the local keyboard while the door starts are neither
	// shown nor held for a whole line.
	dos::take_keyboard();
	// No password, no entry: an empty one would let a bare Enter in, and a
	// host script reads any exit code 0 as "let the caller in".
	if (argc < 2 || argv[1][0] == 0) {
		dos::printf("\nSyntax: GUARDIX password [/C:x] [/M:x] \n");
		dos::printf("\nNote: /C:1     is default");
		dos::printf("\n      /M:0     is default");
		dos::printf("\n\nWhere /C = Communication port");
		dos::printf("\n      /M = Mode  (1=local   0=online)\n");
		dos::printf("\n\nReturns ERRORLEVEL 1 for password failure, ERRORLEVEL 0 if successful\n");
		dos::exit(1);
	}
	parse_options(argc, argv);
	strncpy(expected, argv[1], sizeof expected - 1);
	expected[sizeof expected - 1] = 0;
	hide_password(argc, argv);
	if (ask_password(reply, expected)) {
		say("Password failure!");
		new_lines(2);
		dos::exit(1);
	}
	say("Thank You!");
	new_lines(2);
	dos::exit(0);
}
