// secret.cpp: the expected password from the file GUARDIX_PASSWORD_FILE names, so it never shows on the command line.
#include <cstdio>
#include <cstring>

#include "guardix.h"

// Why name gave no password, with the Linux path it was looked for at when
// that differs from the name.
static int refuse(const char *name, const char *why, char *message, size_t size)
{
	char linux_path[256], reason[160];
	if (dos::where(name, linux_path, sizeof linux_path, reason, sizeof reason) != 0 && why == nullptr)
		why = reason;
	if (why == nullptr)
		why = "cannot be opened";
	if (linux_path[0] != 0 && strcmp(linux_path, name) != 0)
		snprintf(message, size, "password file %s (%s): %s", name, linux_path, why);
	else
		snprintf(message, size, "password file %s: %s", name, why);
	return -1;
}

int read_password_file(const char *name, char *password, size_t size, char *message, size_t message_size,
                       bool *shared)
{
	*shared = false;
	password[0] = 0;
	message[0] = 0;
	// Only an ordinary file is read: a FIFO or a terminal would hold the
	// door, and a directory holds no line.
	int kind = dos::secret_file(name);
	if (kind < 0)
		return refuse(name, nullptr, message, message_size);
	dos::FILE *f = dos::fopen(name, "r");
	if (f == nullptr)
		return refuse(name, nullptr, message, message_size);
	char line[PASSWORD_MAX + 2];
	bool got = dos::fgets(line, sizeof line, f) != nullptr;
	dos::fclose(f);
	// The text stream has dropped the CR of a CR LF already.
	size_t n = got ? strcspn(line, "\n") : 0;
	if (n == 0)
		return refuse(name, got ? "its first line is empty" : "it is empty", message, message_size);
	if (n > PASSWORD_MAX || n >= size)
		return refuse(name, "its first line is longer than 79 characters", message, message_size);
	memcpy(password, line, n);
	password[n] = 0;
	*shared = kind == dos::SECRET_SHARED;
	return 0;
}
