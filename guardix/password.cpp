// password.cpp: the expected password from the file GUARDIX_PASSWORD_FILE names, so it never shows on the command line: a password as typed, or its crypt(3) hash.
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
		dos::format(message, size, "password file %s (%s): %s", name, linux_path, why);
	else
		dos::format(message, size, "password file %s: %s", name, why);
	return -1;
}

// The hash methods the door takes, by their prefix: those a sysop makes
// with mkpasswd today, and no legacy one (DES, MD5).
static const char *const HASH_PREFIXES[] = {"$y$", "$6$", "$5$", "$2b$"};

// Whether line is a whole hash of one of those methods that crypt(3)
// reproduces: hashing anything with it gives a text of the same length
// that keeps its method, parameters and salt (a salt cut, a round count
// raised, a hash part cut short or of other characters than crypt's
// alphabet could never be matched).
static bool valid_hash(const char *line)
{
	bool known = false;
	for (const char *prefix : HASH_PREFIXES)
		known = known || strncmp(line, prefix, strlen(prefix)) == 0;
	if (!known)
		return false;
	char probe[SECRET_LINE_MAX + 1];
	if (dos::crypt_text("", line, probe, sizeof probe) != 0 || strlen(probe) != strlen(line))
		return false;
	// The setting: through the last '$'; bcrypt's 22 salt characters follow
	// its cost with no '$' between salt and hash.
	size_t setting = size_t(strrchr(line, '$') - line) + 1 + (line[1] == '2' ? 22 : 0);
	bool same = setting < strlen(line) && strncmp(probe, line, setting) == 0 &&
	            strspn(line + setting, "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") ==
	                strlen(line + setting);
	dos::wipe(probe, sizeof probe);
	return same;
}

// Why the first line of data[n] gives no password, or null when it does.
static const char *no_password(const char *data, size_t n, size_t len, size_t most, char *why,
                               size_t why_size)
{
	if (n >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF')))
		return "it is UTF-16 text (save it as ASCII or UTF-8)";
	if (n == 0)
		return "it is empty";
	if (len == 0)
		return "its first line is empty";
	if (len > most) {
		dos::format(why, why_size, "its first line is longer than %zu characters", most);
		return why;
	}
	if (memchr(data, 0, len) != nullptr)
		return "its first line holds a NUL byte (is it UTF-16 text?)";
	if (memchr(data, '\r', len) != nullptr)
		return "its first line holds a carriage return that ends no line (lines end in LF or CR LF)";
	if (len >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0)
		return "its first line begins with a UTF-8 byte-order mark (save it without one)";
	if (data[0] == '#')
		return "its first line is a comment (it begins with #); the password must be the first line";
	return nullptr;
}

// The first line of data[n] as the password, into password[size]: 0, or
// why it cannot be one into why[why_size] and -1.
static int first_line(const char *data, size_t n, char *password, size_t size, bool *hashed, char *why,
                      size_t why_size)
{
	// A Ctrl-Z ends DOS text.
	const char *eof = static_cast<const char *>(memchr(data, 0x1A, n));
	if (eof != nullptr)
		n = size_t(eof - data);
	const char *lf = static_cast<const char *>(memchr(data, '\n', n));
	size_t len = lf != nullptr ? size_t(lf - data) : n;
	if (lf != nullptr && len > 0 && data[len - 1] == '\r')
		len--;
	size_t most = size - 1 < SECRET_LINE_MAX ? size - 1 : SECRET_LINE_MAX;
	const char *text = no_password(data, n, len, most, why, why_size);
	if (text != nullptr) {
		if (text != why)
			dos::format(why, why_size, "%s", text);
		return -1;
	}
	memcpy(password, data, len);
	password[len] = 0;
	*hashed = password[0] == '$';
	char reason[160];
	if (*hashed && !valid_hash(password))
		dos::format(why, why_size,
		            "its first line begins with $ but is no whole yescrypt ($y$), SHA-512 ($6$), "
		            "SHA-256 ($5$) or bcrypt ($2b$) hash");
	else if (!*hashed && unmatchable(password, reason, sizeof reason))
		dos::format(why, why_size, "its password can never be matched: %s", reason);
	else
		return 0;
	dos::wipe(password, unsigned(size));
	*hashed = false;
	return -1;
}

int read_password_file(const char *name, char *password, size_t size, char *message, size_t message_size,
                       bool *shared, bool *hashed)
{
	*shared = false;
	*hashed = false;
	password[0] = 0;
	message[0] = 0;
	// Only an ordinary file is read: a FIFO or a terminal would hold the
	// door, and a directory holds no line.
	char linux_path[256], why[256] = "";
	if (dos::where(name, linux_path, sizeof linux_path, why, sizeof why) != 0)
		return refuse(name, nullptr, message, message_size);
	// The first line and its line end, and one more byte to tell a line
	// that is too long.
	char data[SECRET_LINE_MAX + 3];
	int n = dos::read_secret(name, data, sizeof data, shared, why, sizeof why);
	if (n < 0) {
		*shared = false;
		return refuse(name, n == -2 ? why : nullptr, message, message_size);
	}
	why[0] = 0;
	int r = first_line(data, size_t(n), password, size, hashed, why, sizeof why);
	dos::wipe(data, sizeof data);
	if (r != 0) {
		*shared = false;
		return refuse(name, why, message, message_size);
	}
	return 0;
}
