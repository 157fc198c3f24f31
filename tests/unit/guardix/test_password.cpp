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

struct Secret : ::testing::Test {
	scratch::Dir dir;
	std::string path(const char *name) { return dir / name; }
	std::string write(const char *name, const std::string &data, mode_t mode = 0600)
	{
		std::string p = dir.put(name, data);
		chmod(p.c_str(), mode);
		return p;
	}
	// What read_password_file makes of the file at p: 0 or -1, and the
	// password or the message.
	struct Read {
		int result;
		std::string text;
		bool shared, hashed;
	};
	Read read(const std::string &p)
	{
		char password[SECRET_LINE_MAX + 1] = "left", message[512];
		bool shared = true, hashed = true;
		int r = read_password_file(p.c_str(), password, sizeof password, message, sizeof message, &shared, &hashed);
		if (r != 0) {
			EXPECT_TRUE(password[0] == 0 && !shared && !hashed) << p << ": something kept after a refusal";
		}
		return {r, r == 0 ? password : message, shared, hashed};
	}
};

// A hash of text made by libcrypt itself, with a fresh salt for prefix's method.
std::string hash_of(const char *text, const char *prefix)
{
	char setting[CRYPT_GENSALT_OUTPUT_SIZE];
	crypt_data data = {};
	if (crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting) == nullptr)
		return "";
	const char *h = crypt_rn(text, setting, &data, sizeof data);
	return h && h[0] != '*' ? h : "";
}

TEST_F(Secret, FirstLineWithoutItsLineEnd)
{
	struct Case {
		const char *what;
		std::string data, password;
	} cases[] = {
	    {.what = "LF", .data = "secret\n", .password = "secret"},
	    {.what = "CR LF", .data = "secret\r\n", .password = "secret"},
	    {.what = "no line end", .data = "secret", .password = "secret"},
	    {.what = "more lines", .data = "secret\r\nsecond\r\n", .password = "secret"},
	    {.what = "Ctrl-Z ends the data",
	     .data = "secret\x1a"
	             "after",
	     .password = "secret"},
	    {.what = "Ctrl-Z after the line", .data = "secret\r\n\x1a", .password = "secret"},
	    {.what = "11 characters, the most a reply keeps", .data = "abcdefghijk\n", .password = "abcdefghijk"},
	    {.what = "8-bit bytes, which the local keyboard types",
	     .data = "s\xe9same\n",
	     .password = "s\xe9same"},
	};
	for (const Case &k : cases) {
		Read r = read(write("pw", k.data));
		ASSERT_EQ(r.result, 0) << k.what << ": " << r.text;
		EXPECT_EQ(r.text, k.password) << k.what;
		EXPECT_FALSE(r.shared) << k.what;
		EXPECT_FALSE(r.hashed) << k.what;
	}
}

TEST_F(Secret, OthersReadingIsTold)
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

TEST_F(Secret, NoPasswordNamesTheFileAndWhy)
{
	mkfifo(path("fifo").c_str(), 0600);
	mkdir(path("dir").c_str(), 0700);
	const std::string never = ": its password can never be matched: ";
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

// As OpenSSH's StrictModes: only root and the running user may change the
// file or a directory above it; a sticky directory (/tmp) is no opening.
TEST_F(Secret, AFileOthersCanChangeIsRefused)
{
	std::string sub = dir.mkdir("sub");
	struct Case {
		const char *what;
		mode_t file, sub;
		uid_t file_owner, sub_owner;  // -1: as created
		std::string message;          // empty: read
	} cases[] = {
	    {.what = "private",
	     .file = 0600,
	     .sub = 0700,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = ""},
	    {.what = "read-only",
	     .file = 0400,
	     .sub = 0500,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = ""},
	    {.what = "its group and others read",
	     .file = 0644,
	     .sub = 0755,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = ""},
	    {.what = "sticky directory",
	     .file = 0600,
	     .sub = 01777,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = ""},
	    {.what = "anyone writes it",
	     .file = 0666,
	     .sub = 0700,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = "can be changed by its group and others (mode 0666; chmod go-w)"},
	    {.what = "its group writes it",
	     .file = 0660,
	     .sub = 0700,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = "can be changed by its group (mode 0660; chmod g-w)"},
	    {.what = "others write it",
	     .file = 0602,
	     .sub = 0700,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = "can be changed by others (mode 0602; chmod o-w)"},
	    {.what = "anyone writes the directory",
	     .file = 0600,
	     .sub = 0777,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = "directory " + sub + " can be changed by its group and others (mode 0777; chmod go-w)"},
	    {.what = "its group writes the directory",
	     .file = 0600,
	     .sub = 0770,
	     .file_owner = uid_t(-1),
	     .sub_owner = uid_t(-1),
	     .message = "directory " + sub + " can be changed by its group (mode 0770; chmod g-w)"},
	    {.what = "another user's file",
	     .file = 0600,
	     .sub = 0755,
	     .file_owner = 1000,
	     .sub_owner = uid_t(-1),
	     .message = "is owned by uid 1000, neither root nor the running user"},
	    {.what = "another user's directory",
	     .file = 0600,
	     .sub = 0755,
	     .file_owner = uid_t(-1),
	     .sub_owner = 1000,
	     .message = "directory " + sub + " is owned by uid 1000, neither root nor the running user"},
	};
	for (const Case &k : cases) {
		if ((k.file_owner != uid_t(-1) || k.sub_owner != uid_t(-1)) && geteuid() != 0)
			continue;  // only root gives a file away
		std::string p = dir.put("sub/pw", "secret\n");
		ASSERT_EQ(chown(p.c_str(), k.file_owner, uid_t(-1)), 0);
		ASSERT_EQ(chown(sub.c_str(), k.sub_owner == uid_t(-1) ? geteuid() : k.sub_owner, uid_t(-1)), 0);
		chmod(p.c_str(), k.file);
		chmod(sub.c_str(), k.sub);
		Read r = read(p);
		chmod(sub.c_str(), 0700);
		ASSERT_EQ(chown(sub.c_str(), geteuid(), uid_t(-1)), 0);
		if (k.message.empty()) {
			EXPECT_EQ(r.result, 0) << k.what << ": " << r.text;
			continue;
		}
		EXPECT_EQ(r.result, -1) << k.what;
		EXPECT_EQ(r.text.rfind("password file " + p + ": " + k.message, 0), 0u) << k.what << ": " << r.text;
		unlink(p.c_str());
	}
}

const char *const METHODS[] = {"$y$", "$6$", "$5$", "$2b$"};

TEST_F(Secret, AHashIsComparedThroughCrypt)
{
	for (const char *method : METHODS) {
		std::string hash = hash_of("secret", method);
		ASSERT_NE(hash, "") << method;
		Read r = read(write("pw", hash + "\n"));
		ASSERT_EQ(r.result, 0) << method << ": " << r.text;
		EXPECT_EQ(r.text, hash);
		EXPECT_TRUE(r.hashed) << method;
		EXPECT_TRUE(reply_matches("secret", hash.c_str(), true)) << method;
		for (const char *wrong : {"Secret", "secre", "secrets", "", "$"})
			EXPECT_FALSE(reply_matches(wrong, hash.c_str(), true)) << method << " " << wrong;
		// The hash itself, typed, is no password.
		EXPECT_FALSE(reply_matches(hash.c_str(), hash.c_str(), true)) << method;
	}
}

TEST_F(Secret, ADollarLineThatIsNoWholeHashIsRefused)
{
	std::string sha = hash_of("secret", "$6$"), bcrypt = hash_of("secret", "$2b$"), yes = hash_of("secret", "$y$");
	const char *const lines[] = {
		"$secret",                                            // plain text that looks like one
		"$1$abcdefgh$FVMR0VtUmnGHsj9PMmR1q/",                // MD5: legacy
		"$6$",                                               // a method alone
		"$6$saltsalt",                                       // no hash part
	};
	std::string made[] = {
		sha.substr(0, sha.size() - 1),                       // cut short
		sha + "x",                                           // one too many
		sha.substr(0, sha.size() - 1) + "!",                 // not crypt's alphabet
		sha + " ",                                           // a trailing blank
		bcrypt.substr(0, 29),                                // the setting alone
		yes.substr(0, yes.rfind('$') + 1),                   // the setting alone
		"$6$rounds=10$saltsalt$" + sha.substr(sha.rfind('$') + 1),  // rounds raised to 1000
	};
	std::vector<std::string> all(std::begin(lines), std::end(lines));
	all.insert(all.end(), std::begin(made), std::end(made));
	for (const std::string &line : all) {
		std::string p = write("pw", line + "\n");
		Read r = read(p);
		EXPECT_EQ(r.result, -1) << line;
		EXPECT_EQ(r.text, "password file " + p +
		                      ": its first line begins with $ but is no whole yescrypt ($y$), SHA-512 ($6$), "
		                      "SHA-256 ($5$) or bcrypt ($2b$) hash")
			<< line;
	}
}

TEST(Guardix, PlainRepliesMatchOnlyTheSameText)
{
	struct Case {
		std::string reply;
		const char *password;
		bool match;
	} cases[] = {
	    {.reply = "secret", .password = "secret", .match = true},
	    {.reply = "secre", .password = "secret", .match = false},
	    {.reply = "secrets", .password = "secret", .match = false},
	    {.reply = "", .password = "secret", .match = false},
	    {.reply = "Secret", .password = "secret", .match = false},
	    {.reply = "x", .password = "x", .match = true},
	    {.reply = "abcdefghijk", .password = "abcdefghijk", .match = true},
	    {.reply = std::string("a\0b", 3), .password = "a", .match = true},  // a code 0 ends what is compared
	    {.reply = "$6$x", .password = "$6$x", .match = true},  // from the command line a '$' is no hash
	};
	for (const Case &k : cases)
		EXPECT_EQ(reply_matches(k.reply.c_str(), k.password, false), k.match) << k.reply << " / " << k.password;
}

TEST(Guardix, PasswordsNoReplyCanMatch)
{
	struct Case {
		const char *password, *why;  // why null: a reply can match it
	} cases[] = {
	    {.password = "abcdefghijk", .why = nullptr},
	    {.password = "a\nb\x7f"
	                 "c\x03",
	     .why = nullptr},                           // stored like any character
	    {.password = "s\xe9same", .why = nullptr},  // from the local keyboard
	    {.password = "abcdefghijkl", .why = "it is 12 characters long, and a reply keeps 11 at most"},
	    {.password = "secret ", .why = "it holds a blank, and a reply drops its blanks"},
	    {.password = "se cret", .why = "it holds a blank, and a reply drops its blanks"},
	    {.password = "sec\rret", .why = "it holds a carriage return, which ends a reply"},
	    {.password = "sec\bret", .why = "it holds a backspace, which erases in a reply"},
	};
	for (const Case &k : cases) {
		char why[160] = "";
		EXPECT_EQ(unmatchable(k.password, why, sizeof why), k.why != nullptr) << k.password;
		if (k.why) {
			EXPECT_STREQ(why, k.why);
		}
	}
}

}  // namespace
