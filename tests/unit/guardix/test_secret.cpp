// test_secret.cpp: the door's password file reader: the first line, who else may read it, why there is none.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "guardix/guardix.h"
#include "scratch.h"

namespace {

// Checks read_password_file on files of chosen bytes and modes: the password it takes, the flag
// for a file others can read, and the message when there is no password. The fixture gives each
// test a directory of its own. Each case starts the shared flag at the opposite of what it
// expects, so a flag left unset fails.
struct Secret : ::testing::Test {
	scratch::Dir dir;
	std::string path(const char *name) { return dir / name; }
	// The mode is set by chmod, which the umask does not alter, so 0604 is exactly what the file
	// gets.
	std::string write(const char *name, const std::string &data, mode_t mode = 0600)
	{
		std::string p = dir.put(name, data);
		chmod(p.c_str(), mode);
		return p;
	}
};

TEST_F(Secret, FirstLineWithoutItsLineEnd)
{
	struct Case {
		const char *what;
		std::string data;
		const char *password;
	} cases[] = {
		{"LF", "secret\n", "secret"},
		{"CR LF", "secret\r\n", "secret"},
		{"no line end", "secret", "secret"},
		{"more lines", "secret\r\nsecond\r\n", "secret"},
		{"blanks are the password's", " pass word \n", " pass word "},
		{"79 characters", std::string(79, 'x') + "\n", nullptr},
	};
	for (const Case &k : cases) {
		std::string p = write("pw", k.data);
		char password[PASSWORD_MAX + 1], message[256];
		bool shared = true;
		ASSERT_EQ(read_password_file(p.c_str(), password, sizeof password, message, sizeof message, &shared), 0)
			<< k.what << ": " << message;
		// A null password in the table stands for 79 x's, the longest line taken; the last test
		// has 80 refused.
		EXPECT_EQ(std::string(password), k.password ? std::string(k.password) : std::string(79, 'x')) << k.what;
		EXPECT_FALSE(shared) << k.what;
	}
}

TEST_F(Secret, OthersReadingIsTold)
{
	// Only the read bit for others counts: 0640 lets the group read and is not told, 0604 is.
	struct Case {
		mode_t mode;
		bool shared;
	} cases[] = {{0600, false}, {0640, false}, {0604, true}, {0644, true}, {0400, false}};
	for (const Case &k : cases) {
		std::string p = write("pw", "secret\n", k.mode);
		char password[PASSWORD_MAX + 1], message[256];
		bool shared = !k.shared;
		ASSERT_EQ(read_password_file(p.c_str(), password, sizeof password, message, sizeof message, &shared), 0);
		EXPECT_EQ(shared, k.shared) << std::oct << k.mode;
	}
}

TEST_F(Secret, NoPasswordNamesTheFileAndWhy)
{
	// No writer ever opens this FIFO, so a plain blocking open for reading would hang the test.
	mkfifo(path("fifo").c_str(), 0600);
	mkdir(path("dir").c_str(), 0700);
	// The files are made while the table is built, before the first case runs, so each needs its
	// own name.
	struct Case {
		std::string name, message;
	} cases[] = {
		{path("none"), "password file " + path("none") + ": no such file"},
		{path("dir"), "password file " + path("dir") + ": is a directory"},
		{path("fifo"), "password file " + path("fifo") + ": is a FIFO"},  // never waited for
		{write("empty", ""), "password file " + path("empty") + ": it is empty"},
		{write("blank", "\r\nsecret\n"), "password file " + path("blank") + ": its first line is empty"},
		{write("zero", std::string("\0secret\n", 8)), "password file " + path("zero") + ": its first line is empty"},
		{write("long", std::string(80, 'x') + "\n"),
		 "password file " + path("long") + ": its first line is longer than 79 characters"},
	};
	for (const Case &k : cases) {
		// The buffer starts with text in it, to show that a failed read empties it.
		char password[PASSWORD_MAX + 1] = "left", message[256];
		bool shared = true;
		EXPECT_EQ(read_password_file(k.name.c_str(), password, sizeof password, message, sizeof message, &shared),
		          -1) << k.name;
		EXPECT_EQ(std::string(message), k.message);
		EXPECT_STREQ(password, "") << k.name;
		EXPECT_FALSE(shared);
	}
}

}  // namespace
