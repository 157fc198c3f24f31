// test_handles.cpp: handle files: share modes between processes, read-only files, appending.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

using namespace dos;

// Opens path in a second process while this one holds its own handle.
bool opens_in_child(const std::string &path, int mode)
{
	// The exit code carries the answer back, 0 for an open that succeeded. The child does not
	// close its handle; the end of the process does that, so its locks are gone when the next case
	// starts.
	scratch::Child c = scratch::run_child([&] {
		int h = dos::_open(path.c_str(), mode);
		_exit(h >= 0 ? 0 : 1);
	});
	return c.status == 0;
}

TEST(Share, ConflictsBetweenTwoProcesses)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old");
	struct Case {
		const char *what;
		// held is opened first, in this process, and second in the child. A clash counts both
		// ways: deny-write in second is refused over a writer already there, just as deny-write in
		// held keeps a later writer out.
		int held, second;
		bool second_opens;
	} cases[] = {
		{"two writers", OPEN_WRITE | SHARE_DENY_WRITE, OPEN_WRITE | SHARE_DENY_WRITE, false},
		{"a reader beside a writer", OPEN_WRITE | SHARE_DENY_WRITE, OPEN_READ | SHARE_DENY_NONE, true},
		{"a reader that shuts writers out", OPEN_READ | SHARE_DENY_WRITE, OPEN_WRITE | SHARE_DENY_WRITE, false},
		{"a writer beside a sharing writer", OPEN_WRITE | SHARE_DENY_NONE, OPEN_WRITE | SHARE_DENY_NONE, true},
		{"deny-write against a writer", OPEN_WRITE | SHARE_DENY_NONE, OPEN_READ | SHARE_DENY_WRITE, false},
		{"two sharing readers", OPEN_READ | SHARE_DENY_WRITE, OPEN_READ | SHARE_DENY_WRITE, true},
		{"deny-all shuts readers out", OPEN_READ | SHARE_DENY_ALL, OPEN_READ | SHARE_DENY_NONE, false},
		{"deny-read shuts readers out", OPEN_READ | SHARE_DENY_READ, OPEN_READ | SHARE_DENY_NONE, false},
	};
	for (const Case &k : cases) {
		int h = dos::_open(log.c_str(), k.held);
		ASSERT_GE(h, 0) << k.what;
		EXPECT_EQ(opens_in_child(log, k.second), k.second_opens) << k.what;
		EXPECT_EQ(dos::close(h), 0);
		// The same mode must open once the holder is gone, which shows that a refusal came from
		// the held handle and not from the mode or the file.
		EXPECT_TRUE(opens_in_child(log, k.second)) << k.what << ", after the close";
	}
	// A plain reader takes no locks and is never shut out.
	int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_ALL);
	scratch::Child c = scratch::run_child([&] { _exit(dos::fopen(log.c_str(), "r") ? 0 : 1); });
	EXPECT_EQ(c.status, 0);
	dos::close(h);
}

TEST(Share, LockBytesAreTheSharedLayout)
{
	// Any cooperating program takes part by holding the same bytes: here a
	// writer outside the platform holds access-write at 2^62 + 1.
	scratch::Dir d;
	std::string log = d.put("CALLER1");
	int fd = ::open(log.c_str(), O_RDONLY);
	struct flock fl {};
	// A read lock, because the descriptor is O_RDONLY and fcntl refuses a write lock on it.
	fl.l_type = F_RDLCK;
	fl.l_whence = SEEK_SET;
	fl.l_start = (off_t(1) << 62) + 1;
	fl.l_len = 1;
	// Open file description locks clash between two opens of one file even inside one process;
	// classic F_SETLK locks belong to the process and would not stop the _open below.
	ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
	EXPECT_LT(dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
	EXPECT_GE(dos::_open(log.c_str(), OPEN_READ | SHARE_DENY_NONE), 0);
	fl.l_start = (off_t(1) << 62) + 3;  // and deny-write at 2^62 + 3
	ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
	// Access-write is dropped only now that deny-write is held, so a writer that itself denies
	// nothing is next refused by deny-write alone.
	fl.l_type = F_UNLCK;
	fl.l_start = (off_t(1) << 62) + 1;
	ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
	EXPECT_LT(dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_NONE), 0);
	::close(fd);
	EXPECT_GE(dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
}

TEST(Handles, ExistingRegularFilesOnlyAndNeverReadOnlyOnes)
{
	scratch::Dir d;
	std::string ro = d.put("RO.LOG", "keep");
	chmod(ro.c_str(), 0444);
	d.mkdir("DIR");
	// No write bit means read-only for every user, root included.
	EXPECT_LT(dos::_open(ro.c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
	EXPECT_LT(dos::_open((d / "MISSING").c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
	EXPECT_LT(dos::_open((d / "DIR").c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
	EXPECT_FALSE(std::filesystem::exists(d / "MISSING"));
	EXPECT_EQ(dos::fopen(ro.c_str(), "w"), nullptr);
	EXPECT_EQ(dos::fopen(ro.c_str(), "a"), nullptr);
	// Mode "w" could have emptied the file before failing, so the bytes are checked as well as the
	// null returns.
	EXPECT_EQ(scratch::slurp(ro), "keep");
	int h = dos::_open(ro.c_str(), OPEN_READ | SHARE_DENY_NONE);
	EXPECT_GE(h, 0);
	dos::close(h);
}

TEST(Handles, SeekFromTheOpenPositionAppendsAndChsizeCutsBack)
{
	scratch::Dir d;
	std::string log = d.put("CALLER", "0123456789");
	int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE);
	ASSERT_GE(h, 0);
	// 0 + 10 is the file's size, so the write lands at its end and makes 13 bytes; chsize then
	// cuts "abc" off again.
	EXPECT_EQ(dos::lseek(h, 10, FROM_CURRENT), 10);  // a handle just opened stands at 0
	EXPECT_EQ(dos::write(h, "abc", 3), 3);
	EXPECT_EQ(dos::lseek(h, 0, FROM_END), 13);
	EXPECT_EQ(dos::chsize(h, 10), 0);
	EXPECT_EQ(dos::lseek(h, 0, 7), -1);
	EXPECT_EQ(dos::close(h), 0);
	EXPECT_EQ(scratch::slurp(log), "0123456789");
	EXPECT_EQ(dos::close(h), -1);
}

}  // namespace
