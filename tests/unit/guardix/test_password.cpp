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
		{"LF", "secret\n", "secret"},
		{"CR LF", "secret\r\n", "secret"},
		{"no line end", "secret", "secret"},
		{"more lines", "secret\r\nsecond\r\n", "secret"},
		{"Ctrl-Z ends the data", "secret\x1a" "after", "secret"},
		{"Ctrl-Z after the line", "secret\r\n\x1a", "secret"},
		{"11 characters, the most a reply keeps", "abcdefghijk\n", "abcdefghijk"},
		{"8-bit bytes, which the local keyboard types", "s\xe9same\n", "s\xe9same"},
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
	} cases[] = {{0600, false}, {0640, false}, {0604, true}, {0644, true}, {0400, false}};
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
		{path("none"), ": no such file"},
		{path("dir"), ": is a directory"},
		{path("fifo"), ": is a FIFO"},  // never waited for
		{write("empty", ""), ": it is empty"},
		{write("blank", "\r\nsecret\n"), ": its first line is empty"},
		{write("only Ctrl-Z", "\x1asecret\n"), ": it is empty"},
		{write("zero", std::string("\0secret\n", 8)), ": its first line holds a NUL byte (is it UTF-16 text?)"},
		// sec NUL ret: never the shorter "sec".
		{write("NUL inside", std::string("sec\0ret\n", 8)), ": its first line holds a NUL byte (is it UTF-16 text?)"},
		{write("UTF-16 LE", std::string("\xff\xfes\0e\0c\0\n\0", 10)), ": it is UTF-16 text (save it as ASCII or UTF-8)"},
		{write("UTF-16 BE", std::string("\xfe\xff\0s\0e\0c\0\n", 10)), ": it is UTF-16 text (save it as ASCII or UTF-8)"},
		{write("UTF-16 without a mark", std::string("s\0e\0c\0\n\0", 8)),
		 ": its first line holds a NUL byte (is it UTF-16 text?)"},
		{write("UTF-8 mark", "\xef\xbb\xbfsecret\n"),
		 ": its first line begins with a UTF-8 byte-order mark (save it without one)"},
		{write("comment", "#door\nsecret\n"),
		 ": its first line is a comment (it begins with #); the password must be the first line"},
		{write("lone CR", "sec\rret\n"),
		 ": its first line holds a carriage return that ends no line (lines end in LF or CR LF)"},
		{write("old Mac line end", "secret\rsecond\r"),
		 ": its first line holds a carriage return that ends no line (lines end in LF or CR LF)"},
		{write("12 characters", "abcdefghijkl\n"), never + "it is 12 characters long, and a reply keeps 11 at most"},
		{write("80 characters", std::string(80, 'x') + "\n"),
		 never + "it is 80 characters long, and a reply keeps 11 at most"},
		{write("trailing blank", "secret \n"), never + "it holds a blank, and a reply drops its blanks"},
		{write("blanks inside", " pass word \n"), never + "it holds a blank, and a reply drops its blanks"},
		{write("backspace", "sec\bret\n"), never + "it holds a backspace, which erases in a reply"},
		{write("longer than a line", std::string(256, 'x') + "\n"), ": its first line is longer than 255 characters"},
		{write("longer, no line end", std::string(400, 'x')), ": its first line is longer than 255 characters"},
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
		{"private", 0600, 0700, uid_t(-1), uid_t(-1), ""},
		{"read-only", 0400, 0500, uid_t(-1), uid_t(-1), ""},
		{"its group and others read", 0644, 0755, uid_t(-1), uid_t(-1), ""},
		{"sticky directory", 0600, 01777, uid_t(-1), uid_t(-1), ""},
		{"anyone writes it", 0666, 0700, uid_t(-1), uid_t(-1),
		 "can be changed by its group and others (mode 0666; chmod go-w)"},
		{"its group writes it", 0660, 0700, uid_t(-1), uid_t(-1), "can be changed by its group (mode 0660; chmod g-w)"},
		{"others write it", 0602, 0700, uid_t(-1), uid_t(-1), "can be changed by others (mode 0602; chmod o-w)"},
		{"anyone writes the directory", 0600, 0777, uid_t(-1), uid_t(-1),
		 "directory " + sub + " can be changed by its group and others (mode 0777; chmod go-w)"},
		{"its group writes the directory", 0600, 0770, uid_t(-1), uid_t(-1),
		 "directory " + sub + " can be changed by its group (mode 0770; chmod g-w)"},
		{"another user's file", 0600, 0755, 1000, uid_t(-1), "is owned by uid 1000, neither root nor the running user"},
		{"another user's directory", 0600, 0755, uid_t(-1), 1000,
		 "directory " + sub + " is owned by uid 1000, neither root nor the running user"},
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
		{"secret", "secret", true},    {"secre", "secret", false},        {"secrets", "secret", false},
		{"", "secret", false},         {"Secret", "secret", false},       {"x", "x", true},
		{"abcdefghijk", "abcdefghijk", true},
		{std::string("a\0b", 3), "a", true},  // a code 0 ends what is compared
		{"$6$x", "$6$x", true},        // from the command line a '$' is no hash
	};
	for (const Case &k : cases)
		EXPECT_EQ(reply_matches(k.reply.c_str(), k.password, false), k.match) << k.reply << " / " << k.password;
}

TEST(Guardix, PasswordsNoReplyCanMatch)
{
	struct Case {
		const char *password, *why;  // why null: a reply can match it
	} cases[] = {
		{"abcdefghijk", nullptr},
		{"a\nb\x7f" "c\x03", nullptr},  // stored like any character
		{"s\xe9same", nullptr},          // from the local keyboard
		{"abcdefghijkl", "it is 12 characters long, and a reply keeps 11 at most"},
		{"secret ", "it holds a blank, and a reply drops its blanks"},
		{"se cret", "it holds a blank, and a reply drops its blanks"},
		{"sec\rret", "it holds a carriage return, which ends a reply"},
		{"sec\bret", "it holds a backspace, which erases in a reply"},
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
