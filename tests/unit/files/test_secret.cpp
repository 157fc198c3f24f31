// test_secret.cpp: a file that keeps a secret: read only when no one else can change it, who else reads it, its hash, and the process that holds it.
#include <gtest/gtest.h>

#include <crypt.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

struct Secret : ::testing::Test {
	scratch::Dir dir;
	// What dos::read_secret makes of the file at p, read into size bytes.
	struct Read {
		int result;
		std::string text, why;
		bool shared;
	};
	Read read(const std::string &p, int size = 64)
	{
		char buf[64] = "", why[256] = "left";
		bool shared = true;
		int r = dos::read_secret(p.c_str(), buf, size, &shared, why, sizeof why);
		if (r < 0) {
			EXPECT_FALSE(shared) << p << ": shared after a refusal";
		}
		return {r, std::string(buf, r > 0 ? size_t(r) : 0), why, shared};
	}
};

// As OpenSSH's StrictModes: only root and the running user may change the
// file or a directory above it; a sticky directory (/tmp) is no opening.
TEST_F(Secret, AFileOthersCanChangeIsRefused)
{
	std::string sub = dir.mkdir("sub");
	struct Case {
		const char *what;
		mode_t file, sub;
		uid_t file_owner = uid_t(-1), sub_owner = uid_t(-1);  // -1: as created
		std::string message = "";                             // empty: read
	} cases[] = {
		{.what = "private", .file = 0600, .sub = 0700},
		{.what = "read-only", .file = 0400, .sub = 0500},
		{.what = "its group and others read", .file = 0644, .sub = 0755},
		{.what = "sticky directory", .file = 0600, .sub = 01777},
		{.what = "anyone writes it",
	     .file = 0666,
	     .sub = 0700,
	     .message = "can be changed by its group and others (mode 0666; chmod go-w)"},
		{.what = "its group writes it",
	     .file = 0660,
	     .sub = 0700,
	     .message = "can be changed by its group (mode 0660; chmod g-w)"},
		{.what = "others write it",
	     .file = 0602,
	     .sub = 0700,
	     .message = "can be changed by others (mode 0602; chmod o-w)"},
		{.what = "anyone writes the directory",
	     .file = 0600,
	     .sub = 0777,
	     .message = "directory " + sub + " can be changed by its group and others (mode 0777; chmod go-w)"},
		{.what = "its group writes the directory",
	     .file = 0600,
	     .sub = 0770,
	     .message = "directory " + sub + " can be changed by its group (mode 0770; chmod g-w)"},
		{.what = "another user's file",
	     .file = 0600,
	     .sub = 0755,
	     .file_owner = 1000,
	     .message = "is owned by uid 1000, neither root nor the running user"},
		{.what = "another user's directory",
	     .file = 0600,
	     .sub = 0755,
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
			EXPECT_EQ(r.result, 7) << k.what << ": " << r.why;
			EXPECT_EQ(r.text, "secret\n") << k.what;
			continue;
		}
		EXPECT_EQ(r.result, -2) << k.what;
		EXPECT_EQ(r.text, "") << k.what << ": nothing read";
		EXPECT_EQ(r.why.rfind(k.message, 0), 0u) << k.what << ": " << r.why;
		unlink(p.c_str());
	}
}

// Only an ordinary file is read, never waited for; at most the room given,
// and whether others may read it.
TEST_F(Secret, OrdinaryFilesOnlyAtMostTheRoomAndWhoElseReads)
{
	mkfifo((dir / "fifo").c_str(), 0600);
	dir.mkdir("dir");
	struct Case {
		const char *name;
		std::string path;
		int size, result;
		std::string text = "";
	} cases[] = {
		{.name = "private", .path = dir.put("a", "secret\n"), .size = 64, .result = 7, .text = "secret\n"},
		{.name = "the room given", .path = dir.put("b", "secret\n"), .size = 3, .result = 3, .text = "sec"},
		{.name = "empty", .path = dir.put("c", ""), .size = 64, .result = 0},
		{.name = "missing", .path = dir / "none", .size = 64, .result = -1},
		{.name = "a directory", .path = dir / "dir", .size = 64, .result = -1},
		{.name = "a FIFO", .path = dir / "fifo", .size = 64, .result = -1},
		{.name = "a device", .path = "/dev/zero", .size = 64, .result = -1},
	};
	for (const Case &k : cases) {
		Read r = read(k.path, k.size);
		EXPECT_EQ(r.result, k.result) << k.name << ": " << r.why;
		EXPECT_EQ(r.text, k.text) << k.name;
	}
	struct Mode {
		mode_t mode;
		bool shared;
	} modes[] = {
		{.mode = 0600, .shared = false},
		{.mode = 0640, .shared = false},
		{.mode = 0604, .shared = true},
		{.mode = 0644, .shared = true},
	};
	for (const Mode &k : modes) {
		std::string p = dir.put("m", "x");
		chmod(p.c_str(), k.mode);
		EXPECT_EQ(read(p).shared, k.shared) << std::oct << k.mode;
	}
}

// A hash made with the method and salt a setting names, the same again from
// the whole hash; a setting of no method libcrypt has, or a hash that does
// not fit its room, is no hash and leaves the room as it was.
TEST_F(Secret, CryptTextHashesWithTheSettingsMethodOnly)
{
	for (const char *prefix : {"$y$", "$6$", "$5$", "$2b$"}) {
		char setting[CRYPT_GENSALT_OUTPUT_SIZE];
		ASSERT_NE(crypt_gensalt_rn(prefix, 0, nullptr, 0, setting, sizeof setting), nullptr) << prefix;
		char hash[256] = "", again[256] = "", other[256] = "";
		ASSERT_EQ(dos::crypt_text("secret", setting, hash, sizeof hash), 0) << prefix;
		EXPECT_EQ(std::string(hash).rfind(prefix, 0), 0u) << hash;
		EXPECT_EQ(dos::crypt_text("secret", hash, again, sizeof again), 0) << prefix;
		EXPECT_STREQ(again, hash) << prefix;
		EXPECT_EQ(dos::crypt_text("Secret", hash, other, sizeof other), 0) << prefix;
		EXPECT_STRNE(other, hash) << prefix;
		char small[8] = "room";
		EXPECT_EQ(dos::crypt_text("secret", hash, small, sizeof small), -1) << prefix;
		EXPECT_STREQ(small, "room") << prefix;
	}
	struct Case {
		const char *name, *setting;
	} refused[] = {
		{.name = "no method", .setting = "$9$saltsalt$"},
		{.name = "the failure token", .setting = "*0"},
		{.name = "nothing", .setting = ""},
		{.name = "a bcrypt cost out of range", .setting = "$2b$99$abcdefghijklmnopqrstuu"},
	};
	for (const Case &k : refused) {
		char out[256] = "room";
		EXPECT_EQ(dos::crypt_text("secret", k.setting, out, sizeof out), -1) << k.name;
		EXPECT_STREQ(out, "room") << k.name;
	}
}

// A process that keeps a secret can be read by no core dump nor debugger of
// its user; the memory that held it is cleared.
TEST_F(Secret, KeptOutOfDumpsAndWiped)
{
	scratch::Child ch = scratch::run_child([] {
		bool before = prctl(PR_GET_DUMPABLE) == 1;
		bool kept = dos::keep_secret() == 0 && prctl(PR_GET_DUMPABLE) == 0;
		char buf[16] = "secret";
		dos::wipe(buf, 4);
		bool wiped = buf[0] == 0 && buf[3] == 0 && buf[4] == 'e';
		dos::printf("%d%d%d", before, kept, wiped);
	});
	EXPECT_EQ(ch.out, "111");
}

}  // namespace
