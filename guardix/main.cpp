// main.cpp: guardix's entry: --help and --version, the usage text, the password (from the file or the command line), the dialogue and the exit code the host's script tests.
#include <cstring>

#include "guardix.h"
#include "platform/dos.h"

static void usage()
{
	dos::printf("\nSyntax: GUARDIX password [/C:x] [/M:x] \n");
	dos::printf("\nNote: /C:1     is default");
	dos::printf("\n      /M:0     is default");
	dos::printf("\n\nWhere /C = Communication port");
	dos::printf("\n      /M = Mode  (1=local   0=online)\n");
	dos::printf("\n\nReturns ERRORLEVEL 1 for password failure, ERRORLEVEL 0 if successful\n");
}

// --help or --version alone: answered before anything is taken, so a
// sysop's first try touches no keyboard, port or log.
static void answer_asking(int argc, char **argv)
{
	if (argc != 2)
		return;
	if (strcmp(argv[1], "--help") == 0) {
		usage();
		dos::printf("\nEnvironment:\n"
		            "  DOS_COM1 ... DOS_COM4        the line behind each port (unset: /dev/ttyS0...)\n"
		            "  DOS_DRIVE_A ... DOS_DRIVE_Z  the directory behind each DOS drive letter\n"
		            "  GUARDIX_PASSWORD_FILE        the file whose first line is the password\n"
		            "  GUARDIX_IDLE_LIMIT           seconds without a key before the reply fails\n"
		            "  PCBNODE                      the node number, for the system log line\n"
		            "  SOCAT_PEERADDR, SOCAT_PEERPORT  the caller's address from socat, for the log\n"
		            "  LC_ALL, LC_CTYPE, LANG       whether the local screen shows UTF-8\n"
		            "\nSee guardix(1).\n");
		dos::exit(0);
	}
	if (strcmp(argv[1], "--version") == 0) {
		dos::printf("guardix (bbsdoors) %s\n", BBSDOORS_VERSION);
		dos::exit(0);
	}
}

// GUARDIX_IDLE_LIMIT: seconds without a key from either side before the
// reply ends as a failure. Unset or empty: no limit. Anything but a whole
// number from 1 to IDLE_LIMIT_MAX is refused, before the caller sees
// anything: a limit mistyped must not turn into none.
static void set_idle_limit()
{
	const char *v = dos::getenv("GUARDIX_IDLE_LIMIT");
	if (v == nullptr || v[0] == 0)
		return;
	long n = 0;
	const char *c = v;
	for (; *c >= '0' && *c <= '9' && n <= dos::IDLE_LIMIT_MAX; c++)
		n = n * 10 + (*c - '0');
	if (*c != 0 || n < 1 || n > dos::IDLE_LIMIT_MAX) {
		char shown[64 * 4];
		dos::visible(v, shown, sizeof shown);
		char reason[sizeof shown + 80];
		dos::format(reason, sizeof reason, "GUARDIX_IDLE_LIMIT=%s is not a number of seconds from 1 to %ld",
		            shown, long(dos::IDLE_LIMIT_MAX));
		warnx("%s", reason);
		record_not_started(reason);
		dos::exit(1);
	}
	dos::set_idle_limit(n);
}

// The expected password from GUARDIX_PASSWORD_FILE into expected[size]
// (*hashed: a crypt(3) hash): true when the variable names a file; the door
// ends (exit 1, nothing sent to the caller) when that file gives no
// password.
static bool password_from_file(char *expected, size_t size, bool *hashed)
{
	const char *name = dos::getenv("GUARDIX_PASSWORD_FILE");
	if (name == nullptr || name[0] == 0)
		return false;
	char message[512];
	bool shared = false;
	char shown[sizeof message * 4];
	if (read_password_file(name, expected, size, message, sizeof message, &shared, hashed) != 0) {
		warnx("%s", dos::visible(message, shown, sizeof shown));
		record_not_started(shown);
		dos::exit(1);
	}
	if (shared)
		warnx("warning: password file %s can be read by others (chmod o-r)",
		      dos::visible(name, shown, sizeof shown));
	return true;
}

// A password on the command line that no reply can match keeps its
// dialogue; the sysop is told once, on standard error, never on the port.
static void warn_unmatchable(const char *password)
{
	char why[160];
	if (unmatchable(password, why, sizeof why))
		warnx("warning: the password on the command line can never be matched: %s", why);
}

int main(int argc, char **argv)
{
	// The expected password (or its hash), kept here once the command line
	// no longer shows it; wiped once compared.
	char expected[SECRET_LINE_MAX + 1];
	char reply[REPLY_LENGTH + 1];
	bool hashed = false;
	answer_asking(argc, argv);
	// Before any copy of the password exists beyond the command line.
	if (dos::keep_secret() != 0) {
		warnx("cannot keep the password from core dumps and debuggers (prctl refused)");
		dos::exit(1);
	}
	// The options first, so that every line the log gets names the port;
	// nothing is opened yet. With the password file every argument is an
	// option, the first too; without, the password is examined as one.
	parse_options(argc, argv);
	if (door.debug_mode != 1)
		arm_signal_line();
	set_idle_limit();
	bool from_file = password_from_file(expected, sizeof expected, &hashed);
	// Keys typed at the local keyboard while the door starts are neither
	// shown nor held for a whole line.
	dos::take_keyboard();
	// No password, no entry: an empty one would let a bare Enter in, and a
	// host script reads any exit code 0 as "let the caller in".
	if (!from_file && (argc < 2 || argv[1][0] == 0)) {
		usage();
		dos::exit(1);
	}
	if (!from_file) {
		warn_unmatchable(argv[1]);
		strncpy(expected, argv[1], PASSWORD_MAX);
		expected[PASSWORD_MAX] = 0;
		hide_password(argc, argv);
	}
	int16_t outcome = ask_password(reply, expected, hashed);
	dos::wipe(expected, sizeof expected);
	dos::wipe(reply, sizeof reply);
	if (outcome != 0) {
		say("Password failure!");
		new_lines(2);
		record_outcome(outcome == REPLY_IDLE ? "idle" : "refused");
		dos::exit(1);
	}
	say("Thank You!");
	new_lines(2);
	record_outcome("accepted");
	dos::exit(0);
}
