// test_password.cpp: the door's password file reader: the first line, who else may read or change it, why there is none; a hash and the comparison.
#include <gtest/gtest.h>

#include <crypt.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "guardix/guardix.h"
#include "scratch.h"

namespace {

// Tests of the password file reader, its hash check and its refusals, run on files made in a
// temporary directory. Each TEST_F gets a new Password object and so an empty directory of its
// own. A test's data goes through write(), which sets the file's mode, then through read(), which
// calls read_password_file and packs the outcome into a Read. Hashes come from hash_of, so that
// reply_matches is tried on real libcrypt output, and damaged copies of them show what the reader
// refuses.
struct Password : ::testing::Test {
	scratch::Dir dir;
	std::string path(const char *name) { return dir / name; }
	std::string write(const char *name, const std::string &data, mode_t mode = 0600)
	{
		std::string p = dir.put(name, data);
		// The mode is set after the data is written, because a new file's mode depends on the
		// umask and a rewritten one keeps the mode of the case before.
		chmod(p.c_str(), mode);
		return p;
	}
	// What read_password_file makes of the file at p: 0 or -1, and the
	// password or the message.
	struct Read {
		int result;
		// The password when result is 0, otherwise the refusal message.
		std::string text;
		bool shared, hashed;
	};
	Read read(const std::string &p)
	{
		// The outputs start out dirty (a text in password, both flags true), so a refusal passes
		// the check below only if the reader itself clears them.
		char password[SECRET_LINE_MAX + 1] = "left", message[512];
		bool shared = true, hashed = true;
		int r = read_password_file(p.c_str(), password, sizeof password, message, sizeof message, &shared,
		                           &hashed);
		if (r != 0) {
			EXPECT_TRUE(password[0] == 0 && !shared && !hashed) << p << ": something kept after a refusal";
		}
		// message is read only after a refusal. Either text is copied into the Read here, because
		// both buffers end with this call.
		return {r, r == 0 ? password : message, shared, hashed};
	}
};

// A hash of text made by libcrypt itself, with a fresh salt for prefix's method.
std::string hash_of(const char *text, const char *prefix)
{
	char setting[CRYPT_GENSALT_OUTPUT_SIZE];
	crypt_data data = {};
	// With no random bytes passed in, libcrypt draws the salt from the system; count 0 takes the
	// method's default cost.
	if (crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting) == nullptr)
		return "";
	const char *h = crypt_rn(text, setting, &data, sizeof data);
	// Failure shows as null or as a text beginning with '*', and both become an empty string. On
	// success h points into data, so it is copied before data goes out of scope.
	return h && h[0] != '*' ? h : "";
}

// The kept text stops before LF, CR LF, Ctrl-Z or the end of the file: "secret\r\nsecond\r\n"
// gives "secret", with neither the CR nor the second line.
TEST_F(Password, FirstLineWithoutItsLineEnd)
{
	struct Case {
		const char *what;
		// Ctrl-Z is written \032 where letters follow it: an octal escape ends after three digits,
		// while \x1a would take the "af" of "after" as more hex digits.
		std::string data, password;
	} cases[] = {
		{.what = "LF", .data = "secret\n", .password = "secret"},
		{.what = "CR LF", .data = "secret\r\n", .password = "secret"},
		{.what = "no line end", .data = "secret", .password = "secret"},
		{.what = "more lines", .data = "secret\r\nsecond\r\n", .password = "secret"},
		{.what = "Ctrl-Z ends the data", .data = "secret\032after", .password = "secret"},
		{.what = "Ctrl-Z after the line", .data = "secret\r\n\x1a", .password = "secret"},
		{.what = "11 characters, the most a reply keeps", .data = "abcdefghijk\n", .password = "abcdefghijk"},
		{.what = "8-bit bytes, which the local keyboard types",
	     .data = "s\xe9same\n",
	     .password = "s\xe9same"},
	};
	for (const Case &k : cases) {
		Read r = read(write("pw", k.data));
		// After a refusal text holds a message and no password, so the test stops here and shows
		// it.
		ASSERT_EQ(r.result, 0) << k.what << ": " << r.text;
		EXPECT_EQ(r.text, k.password) << k.what;
		EXPECT_FALSE(r.shared) << k.what;
		EXPECT_FALSE(r.hashed) << k.what;
	}
}

// Only the read bit for others sets shared: 0604 and 0644 do, while the group's read bit in 0640
// does not. No mode here lets group or others write, since that is a refusal and not a flag.
TEST_F(Password, OthersReadingIsTold)
{
	struct Case {
		mode_t mode;
		bool shared;
	} cases[] = {{.mode = 0600, .shared = false},
	             {.mode = 0640, .shared = false},
	             {.mode = 0604, .shared = true},
	             {.mode = 0644, .shared = true},
	             {.mode = 0400, .shared = false}};
	for (const Case &k : cases) {
		Read r = read(write("pw", "secret\n", k.mode));
		ASSERT_EQ(r.result, 0) << r.text;
		EXPECT_EQ(r.shared, k.shared) << std::oct << k.mode;
	}
}

// Which reason is given depends on how far the reader gets: a Ctrl-Z as first byte makes the file
// empty, a bare CR LF makes only its first line empty. 80 characters are counted in the message,
// but 256 are over the line limit and get that message instead.
TEST_F(Password, NoPasswordNamesTheFileAndWhy)
{
	mkfifo(path("fifo").c_str(), 0600);
	mkdir(path("dir").c_str(), 0700);
	const std::string never = ": its password can never be matched: ";
	// The rows write their files while the table is built, so all the files exist at once and each
	// needs a name of its own. Data with NUL bytes is given with its length, or the string would
	// end at the first of them.
	struct Case {
		std::string name, message;
	} cases[] = {
		{.name = path("none"), .message = ": no such file"},
		{.name = path("dir"), .message = ": is a directory"},
		{.name = path("fifo"), .message = ": is a FIFO"},  // never waited for
		{.name = write("empty", ""), .message = ": it is empty"},
		{.name = write("blank", "\r\nsecret\n"), .message = ": its first line is empty"},
		{.name = write("only Ctrl-Z", "\x1asecret\n"), .message = ": it is empty"},
		{.name = write("zero", std::string("\0secret\n", 8)),
	     .message = ": its first line holds a NUL byte (is it UTF-16 text?)"},
		// sec NUL ret: never the shorter "sec".
		{.name = write("NUL inside", std::string("sec\0ret\n", 8)),
	     .message = ": its first line holds a NUL byte (is it UTF-16 text?)"},
		{.name = write("UTF-16 LE", std::string("\xff\xfes\0e\0c\0\n\0", 10)),
	     .message = ": it is UTF-16 text (save it as ASCII or UTF-8)"},
		{.name = write("UTF-16 BE", std::string("\xfe\xff\0s\0e\0c\0\n", 10)),
	     .message = ": it is UTF-16 text (save it as ASCII or UTF-8)"},
		{.name = write("UTF-16 without a mark", std::string("s\0e\0c\0\n\0", 8)),
	     .message = ": its first line holds a NUL byte (is it UTF-16 text?)"},
		{.name = write("UTF-8 mark", "\xef\xbb\xbfsecret\n"),
	     .message = ": its first line begins with a UTF-8 byte-order mark (save it without one)"},
		{.name = write("comment", "#door\nsecret\n"),
	     .message = ": its first line is a comment (it begins with #); the password must be the first line"},
		{.name = write("lone CR", "sec\rret\n"),
	     .message = ": its first line holds a carriage return that ends no line (lines end in LF or CR LF)"},
		{.name = write("old Mac line end", "secret\rsecond\r"),
	     .message = ": its first line holds a carriage return that ends no line (lines end in LF or CR LF)"},
		{.name = write("12 characters", "abcdefghijkl\n"),
	     .message = never + "it is 12 characters long, and a reply keeps 11 at most"},
		{.name = write("80 characters", std::string(80, 'x') + "\n"),
	     .message = never + "it is 80 characters long, and a reply keeps 11 at most"},
		{.name = write("trailing blank", "secret \n"),
	     .message = never + "it holds a blank, and a reply drops its blanks"},
		{.name = write("blanks inside", " pass word \n"),
	     .message = never + "it holds a blank, and a reply drops its blanks"},
		{.name = write("backspace", "sec\bret\n"),
	     .message = never + "it holds a backspace, which erases in a reply"},
		{.name = write("longer than a line", std::string(256, 'x') + "\n"),
	     .message = ": its first line is longer than 255 characters"},
		{.name = write("longer, no line end", std::string(400, 'x')),
	     .message = ": its first line is longer than 255 characters"},
	};
	for (const Case &k : cases) {
		Read r = read(k.name);
		EXPECT_EQ(r.result, -1) << k.name;
		EXPECT_EQ(r.text, "password file " + k.name + k.message);
	}
}

// A file others can change is refused with why (files/test_secret.cpp
// holds each way), after the file's name.
TEST_F(Password, AFileOthersCanChangeIsRefused)
{
	// The text would be accepted under mode 0600, so only the mode can cause the refusal.
	std::string p = write("pw", "secret\n", 0666);
	Read r = read(p);
	EXPECT_EQ(r.result, -1);
	EXPECT_EQ(r.text,
	          "password file " + p + ": can be changed by its group and others (mode 0666; chmod go-w)");
}

// The setting prefixes of the four methods that the refusal message for '$' lines names: yescrypt,
// SHA-512, SHA-256 and bcrypt.
const char *const METHODS[] = {"$y$", "$6$", "$5$", "$2b$"};

TEST_F(Password, AHashIsComparedThroughCrypt)
{
	for (const char *method : METHODS) {
		std::string hash = hash_of("secret", method);
		ASSERT_NE(hash, "") << method;
		Read r = read(write("pw", hash + "\n"));
		ASSERT_EQ(r.result, 0) << method << ": " << r.text;
		// The hash comes back whole though it is far longer than 11 characters: the limit on a
		// reply's length does not apply to a hashed line.
		EXPECT_EQ(r.text, hash);
		EXPECT_TRUE(r.hashed) << method;
		EXPECT_TRUE(reply_matches("secret", hash.c_str(), true)) << method;
		for (const char *wrong : {"Secret", "secre", "secrets", "", "$"})
			EXPECT_FALSE(reply_matches(wrong, hash.c_str(), true)) << method << " " << wrong;
		// The hash itself, typed, is no password.
		EXPECT_FALSE(reply_matches(hash.c_str(), hash.c_str(), true)) << method;
	}
}

TEST_F(Password, ADollarLineThatIsNoWholeHashIsRefused)
{
	// Real hashes to be damaged below, so that each made line differs from a good one in a single
	// respect.
	std::string sha = hash_of("secret", "$6$"), bcrypt = hash_of("secret", "$2b$"),
				yes = hash_of("secret", "$y$");
	const char *const lines[] = {
		"$secret",                             // plain text that looks like one
		"$1$abcdefgh$FVMR0VtUmnGHsj9PMmR1q/",  // MD5: legacy
		"$6$",                                 // a method alone
		"$6$saltsalt",                         // no hash part
	};
	// The 29 characters kept of the bcrypt hash are "$2b$", two cost digits, a '$' and the 22
	// characters of salt. The yescrypt one is cut just after its last '$', where the hash part
	// would begin.
	std::string made[] = {
		sha.substr(0, sha.size() - 1),                              // cut short
		sha + "x",                                                  // one too many
		sha.substr(0, sha.size() - 1) + "!",                        // not crypt's alphabet
		sha + " ",                                                  // a trailing blank
		bcrypt.substr(0, 29),                                       // the setting alone
		yes.substr(0, yes.rfind('$') + 1),                          // the setting alone
		"$6$rounds=10$saltsalt$" + sha.substr(sha.rfind('$') + 1),  // rounds raised to 1000
	};
	std::vector<std::string> all(std::begin(lines), std::end(lines));
	all.insert(all.end(), std::begin(made), std::end(made));
	for (const std::string &line : all) {
		std::string p = write("pw", line + "\n");
		Read r = read(p);
		EXPECT_EQ(r.result, -1) << line;
		// One message serves every line, the one with a trailing blank too: after a leading '$'
		// the reader does not fall back to the reasons it gives for plain passwords.
		EXPECT_EQ(r.text, "password file " + p +
		                      ": its first line begins with $ but is no whole yescrypt ($y$), SHA-512 ($6$), "
		                      "SHA-256 ($5$) or bcrypt ($2b$) hash")
			<< line;
	}
}

}  // namespace
