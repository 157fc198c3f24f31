// test_handles.cpp: handle files: share modes between processes, read-only files, appending.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

using namespace dos;

// Opens path in a second process while this one holds its own handle.
bool opens_in_child(const std::string &path, int mode)
{
	scratch::Child c = scratch::run_child([&] {
		int h = dos::_open(path.c_str(), mode);
		_exit(h >= 0 ? 0 : 1);
	});
	return c.status == 0;
}

TEST(Handles, ShareConflictsBetweenTwoProcesses)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old");
	struct Case {
		const char *what;
		int held, second;
		bool second_opens = false;
	} cases[] = {
		{.what = "two writers",
	     .held = OPEN_WRITE | SHARE_DENY_WRITE,
	     .second = OPEN_WRITE | SHARE_DENY_WRITE},
		{.what = "a reader beside a writer",
	     .held = OPEN_WRITE | SHARE_DENY_WRITE,
	     .second = OPEN_READ | SHARE_DENY_NONE,
	     .second_opens = true},
		{.what = "a reader that shuts writers out",
	     .held = OPEN_READ | SHARE_DENY_WRITE,
	     .second = OPEN_WRITE | SHARE_DENY_WRITE},
		{.what = "a writer beside a sharing writer",
	     .held = OPEN_WRITE | SHARE_DENY_NONE,
	     .second = OPEN_WRITE | SHARE_DENY_NONE,
	     .second_opens = true},
		{.what = "deny-write against a writer",
	     .held = OPEN_WRITE | SHARE_DENY_NONE,
	     .second = OPEN_READ | SHARE_DENY_WRITE},
		{.what = "two sharing readers",
	     .held = OPEN_READ | SHARE_DENY_WRITE,
	     .second = OPEN_READ | SHARE_DENY_WRITE,
	     .second_opens = true},
		{.what = "deny-all shuts readers out",
	     .held = OPEN_READ | SHARE_DENY_ALL,
	     .second = OPEN_READ | SHARE_DENY_NONE},
		{.what = "deny-read shuts readers out",
	     .held = OPEN_READ | SHARE_DENY_READ,
	     .second = OPEN_READ | SHARE_DENY_NONE},
	};
	for (const Case &k : cases) {
		int h = dos::_open(log.c_str(), k.held);
		ASSERT_GE(h, 0) << k.what;
		// The write lease a writer takes at its open goes with its first write.
		EXPECT_EQ(dos::write(h, "", 0), 0);
		EXPECT_EQ(opens_in_child(log, k.second), k.second_opens) << k.what;
		EXPECT_EQ(dos::close(h), 0);
		EXPECT_TRUE(opens_in_child(log, k.second)) << k.what << ", after the close";
	}
	// A plain reader takes no locks and is never shut out.
	int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_ALL);
	EXPECT_EQ(dos::write(h, "", 0), 0);
	scratch::Child c = scratch::run_child([&] { _exit(dos::fopen(log.c_str(), "r") ? 0 : 1); });
	EXPECT_EQ(c.status, 0);
	dos::close(h);
}

// A writer that takes no locks at all (a DOS program in the emulator in
// compatibility or deny-none mode, a program that knows no share modes) is
// seen by the kernel's lease test: an open that denies writing is refused
// while it has the file open, one that does not deny writing is not.
TEST(Handles, ShareAnotherWriterWithoutLocksRefusesOpensThatDenyWriting)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old");
	struct Case {
		const char *what;
		int mode;
		bool opens;
	} cases[] = {
		{.what = "the note's open", .mode = OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND, .opens = false},
		{.what = "compatibility, reading", .mode = OPEN_READ | SHARE_COMPAT, .opens = false},
		{.what = "a sharing writer", .mode = OPEN_WRITE | SHARE_DENY_NONE, .opens = true},
		{.what = "a plain reader", .mode = OPEN_READ | SHARE_DENY_NONE, .opens = true},
	};
	int outside = ::open(log.c_str(), O_WRONLY);
	ASSERT_GE(outside, 0);
	for (const Case &k : cases) {
		int h = dos::_open(log.c_str(), k.mode);
		EXPECT_EQ(h >= 0, k.opens) << k.what;
		dos::close(h);
	}
	::close(outside);
	// A reader beside us is no writer.
	int reader = ::open(log.c_str(), O_RDONLY);
	int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
	EXPECT_GE(h, 0);
	EXPECT_EQ(dos::append(h, "new", 3), 3);
	dos::close(h);
	::close(reader);
	EXPECT_EQ(scratch::slurp(log), "oldnew");
}

// From here on the kernel answers every F_OFD_SETLK with ENOLCK, as on a
// filesystem that keeps no locks; false when it cannot be arranged.
bool locks_refused()
{
	struct sock_filter f[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fcntl, 0, 3),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[1])),  // cmd, its low half
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog prog = {sizeof f / sizeof f[0], f};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Where the filesystem keeps no locks, share modes are not enforced, as
// under DOS without SHARE: two readers that deny each other both open.
// Where it keeps them, the second is refused. (A writer is still seen by
// the lease test, which needs no locks.)
TEST(Handles, ShareNotEnforcedWhereTheFilesystemKeepsNoLocks)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old");
	for (bool keeps : {true, false}) {
		scratch::Child c = scratch::run_child([&] {
			if (!keeps && !locks_refused())
				_exit(2);
			int first = dos::_open(log.c_str(), OPEN_READ | SHARE_DENY_ALL);
			int second = dos::_open(log.c_str(), OPEN_READ | SHARE_DENY_ALL);
			_exit(first >= 0 && second >= 0 ? 0 : first >= 0 ? 1 : 3);
		});
		if (c.status == 2)
			GTEST_SKIP() << "no seccomp filter here to refuse the locks";
		EXPECT_EQ(c.status, keeps ? 1 : 0) << (keeps ? "locks kept" : "no locks");
	}
}

// A sharing conflict is retried for about a second, as DOS retries one: a
// holder that lets go within it lets the open through; one that stays
// refuses it after about a second; a read-only or missing file is refused
// at once.
TEST(Handles, ShareAConflictIsRetriedForAboutASecondAndNothingElse)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old");
	std::string ro = d.put("RO.LOG", "ro");
	chmod(ro.c_str(), 0444);
	auto timed = [](const std::function<int()> &open, double *seconds) {
		struct timespec a, b;
		clock_gettime(CLOCK_MONOTONIC, &a);
		int h = open();
		clock_gettime(CLOCK_MONOTONIC, &b);
		*seconds = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
		dos::close(h);
		return h >= 0;
	};
	const int NOTE = OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND;
	auto note = [&] { return dos::_open(log.c_str(), NOTE); };
	double s;
	// A writer without locks that stays.
	int outside = ::open(log.c_str(), O_WRONLY);
	EXPECT_FALSE(timed(note, &s));
	EXPECT_GT(s, 0.9);
	EXPECT_LT(s, 2.0);
	::close(outside);
	// One that closes 0.2 s after the note began to retry: it says when it
	// has the log open, and looks for this process asleep in
	// clock_nanosleep(2) (230 on x86-64) between two tries.
	int opened[2];
	ASSERT_EQ(::pipe(opened), 0);
	pid_t noting = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		int fd = ::open(log.c_str(), O_WRONLY);
		(void)!::write(opened[1], "o", 1);
		std::string call;
		for (int i = 0; i < 10000 && call.rfind("230 ", 0) != 0 && call.rfind("35 ", 0) != 0; i++) {
			usleep(1000);
			call = scratch::slurp("/proc/" + std::to_string(noting) + "/syscall");
		}
		usleep(200000);
		::close(fd);
		_exit(0);
	}
	char c;
	ASSERT_EQ(::read(opened[0], &c, 1), 1);
	EXPECT_TRUE(timed(note, &s));
	EXPECT_GT(s, 0.1);
	waitpid(pid, nullptr, 0);
	::close(opened[0]);
	::close(opened[1]);
	EXPECT_FALSE(timed([&] { return dos::_open(ro.c_str(), NOTE); }, &s));
	EXPECT_LT(s, 0.9);  // not the second of retries
	EXPECT_FALSE(timed([&] { return dos::_open((d / "NONE").c_str(), NOTE); }, &s));
	EXPECT_LT(s, 0.9);  // not the second of retries
}

TEST(Handles, ShareLockBytesAreTheSharedLayout)
{
	// Any cooperating program takes part by holding the same bytes: here a
	// writer outside the platform holds access-write at 2^62 + 1.
	scratch::Dir d;
	std::string log = d.put("CALLER1");
	int fd = ::open(log.c_str(), O_RDONLY);
	struct flock fl {};
	fl.l_type = F_RDLCK;
	fl.l_whence = SEEK_SET;
	fl.l_start = (off_t(1) << 62) + 1;
	fl.l_len = 1;
	ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
	EXPECT_LT(dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
	EXPECT_GE(dos::_open(log.c_str(), OPEN_READ | SHARE_DENY_NONE), 0);
	fl.l_start = (off_t(1) << 62) + 3;  // and deny-write at 2^62 + 3
	ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
	fl.l_type = F_UNLCK;
	fl.l_start = (off_t(1) << 62) + 1;
	ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
	EXPECT_LT(dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_NONE), 0);
	::close(fd);
	EXPECT_GE(dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE), 0);
}

// The emulator's byte is tested, never taken: beside a holder that denies
// writing only the opens that neither write nor deny reading get in, beside
// one that denies reading none does; and while any open of ours holds the
// file, the emulator's own lock of either kind is granted, since the
// emulator refuses a DOS open beside any lock there and a DOS program
// answers a refused open with a create, which empties the file.
TEST(Handles, ShareTheEmulatorsByteIsTestedNeverTaken)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old");
	struct Case {
		const char *what;
		int mode;
		bool beside_read_lock = false;  // opens while a holder denies writing
	} cases[] = {
		{.what = "the note's open", .mode = OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND},
		{.what = "compatibility, writing", .mode = OPEN_WRITE | SHARE_COMPAT},
		{.what = "a reader shutting out writers",
	     .mode = OPEN_READ | SHARE_DENY_WRITE,
	     .beside_read_lock = true},
		{.what = "a plain reader", .mode = OPEN_READ | SHARE_DENY_NONE, .beside_read_lock = true},
		{.what = "a sharing writer", .mode = OPEN_RDWR | SHARE_DENY_NONE},
		{.what = "a reader shutting out readers", .mode = OPEN_READ | SHARE_DENY_READ},
		{.what = "a writer shutting out readers", .mode = OPEN_WRITE | SHARE_DENY_READ},
		{.what = "a reader shutting out all", .mode = OPEN_READ | SHARE_DENY_ALL},
		{.what = "a writer shutting out all", .mode = OPEN_RDWR | SHARE_DENY_ALL},
	};
	for (const Case &k : cases) {
		{
			scratch::EmuHolder denies_writing(log, F_RDLCK);
			ASSERT_GT(denies_writing.pid, 0) << k.what;
			int h = dos::_open(log.c_str(), k.mode);
			EXPECT_EQ(h >= 0, k.beside_read_lock) << k.what << ", beside a read lock";
			dos::close(h);
		}
		{
			// A write lock may deny reading or everything: nothing opens.
			scratch::EmuHolder denies_reading(log, F_WRLCK);
			ASSERT_GT(denies_reading.pid, 0) << k.what;
			int h = dos::_open(log.c_str(), k.mode);
			EXPECT_LT(h, 0) << k.what << ", beside a write lock";
			dos::close(h);
		}
		int h = dos::_open(log.c_str(), k.mode);
		ASSERT_GE(h, 0) << k.what << ", once the holder is gone";
		dos::write(h, "", 0);  // the write lease of a writer goes with its first write
		for (short type : {F_RDLCK, F_WRLCK}) {
			scratch::Child c = scratch::run_child([&] {
				int fd = ::open(log.c_str(), O_RDWR);
				_exit(scratch::emu_lock(fd, type) ? 0 : 1);
			});
			EXPECT_EQ(c.status, 0) << k.what
								   << (type == F_RDLCK ? ", the holder's read lock"
			                                           : ", the holder's write lock");
		}
		dos::close(h);
	}
	EXPECT_EQ(scratch::slurp(log), "old");
}

// Streams and the extended open take no share locks of their own, but one
// that writes must neither empty nor write a file that a DOS program in the
// emulator holds, whatever kind of lock it holds there; readers still read.
TEST(Handles, ShareOpensThatWriteLeaveAFileTheEmulatorHolds)
{
	scratch::Dir d;
	const std::string old = "old\r\n";
	std::string f = d.put("NOTES.TXT", old);
	auto stream = [&](const char *mode) {
		dos::FILE *s = dos::fopen(f.c_str(), mode);
		return s != nullptr && dos::fclose(s) == 0;
	};
	auto extended = [&](int mode, int action) {
		int taken, h = dos::extopen(f.c_str(), mode, action, &taken);
		return h >= 0 && dos::close(h) == 0;
	};
	// What a refused extended open leaves as the extended error; streams
	// (which DOS's runtime reports as a null stream only) leave none.
	const int STREAM = 0, DENIED = ERROR_ACCESS_DENIED;
	struct Case {
		const char *what;
		std::function<bool()> opens;
		bool writes;
		int error = STREAM;
	} cases[] = {
		{.what = "a stream that empties", .opens = [&] { return stream("w"); }, .writes = true},
		{.what = "a stream that appends", .opens = [&] { return stream("a"); }, .writes = true},
		{.what = "a stream that reads", .opens = [&] { return stream("r"); }, .writes = false},
		{.what = "a replacing open (>)",
	     .opens = [&] { return extended(OPEN_WRITE, IF_EXISTS_REPLACE | IF_MISSING_CREATE); },
	     .writes = true,
	     .error = DENIED},
		{.what = "an appending open (>>)",
	     .opens = [&] { return extended(OPEN_WRITE | OPEN_APPEND, IF_EXISTS_OPEN | IF_MISSING_CREATE); },
	     .writes = true,
	     .error = DENIED},
		{.what = "an open that reads (<)",
	     .opens = [&] { return extended(OPEN_READ, IF_EXISTS_OPEN); },
	     .writes = false},
	};
	for (short type : {F_RDLCK, F_WRLCK}) {
		const char *lock = type == F_RDLCK ? ", beside a read lock" : ", beside a write lock";
		for (const Case &k : cases) {
			scratch::EmuHolder holder(f, type);
			ASSERT_GT(holder.pid, 0) << k.what;
			EXPECT_EQ(k.opens(), !k.writes) << k.what << lock;
			if (k.error != STREAM) {
				EXPECT_EQ(dos::extended_error(), k.error) << k.what << lock;
			}
			EXPECT_EQ(scratch::slurp(f), old) << k.what << lock;
		}
	}
	// Once the program there has closed the file, it is written again.
	EXPECT_TRUE(stream("w"));
	EXPECT_EQ(scratch::slurp(f), "");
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
	EXPECT_EQ(scratch::slurp(ro), "keep");
	int h = dos::_open(ro.c_str(), OPEN_READ | SHARE_DENY_NONE);
	EXPECT_GE(h, 0);
	dos::close(h);
}

// One descriptor carries a handle's data and its share locks, so a handle
// that writes is open for reading underneath; DOS's access still holds.
TEST(Handles, AWriteOnlyHandleIsNeverReadNorItsCopies)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "data");
	char buf[8];
	int w = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE);
	ASSERT_GE(w, 0);
	EXPECT_EQ(dos::read(w, buf, sizeof buf), -1);
	int copy = dos::dup(w);
	EXPECT_EQ(dos::read(copy, buf, sizeof buf), -1);
	int rw = dos::_open(log.c_str(), OPEN_RDWR | SHARE_DENY_NONE);
	EXPECT_LT(rw, 0);  // our own deny-write shuts out a second writer
	EXPECT_EQ(dos::close(copy), 0);
	EXPECT_EQ(dos::close(w), 0);

	// A copy of a write-only handle put in a readable one's place takes its access.
	rw = dos::_open(log.c_str(), OPEN_RDWR | SHARE_DENY_NONE);
	ASSERT_GE(rw, 0);
	EXPECT_EQ(dos::read(rw, buf, sizeof buf), 4);
	w = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_NONE);
	ASSERT_GE(w, 0);
	EXPECT_EQ(dos::dup2(w, rw), 0);
	EXPECT_EQ(dos::read(rw, buf, sizeof buf), -1);
	EXPECT_EQ(dos::close(rw), 0);
	EXPECT_EQ(dos::close(w), 0);
}

TEST(Handles, SeekFromTheOpenPositionAppendsAndChsizeCutsBack)
{
	scratch::Dir d;
	std::string log = d.put("CALLER", "0123456789");
	int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE);
	ASSERT_GE(h, 0);
	EXPECT_EQ(dos::lseek(h, 10, FROM_CURRENT), 10);  // a handle just opened stands at 0
	EXPECT_EQ(dos::write(h, "abc", 3), 3);
	EXPECT_EQ(dos::lseek(h, 0, FROM_END), 13);
	EXPECT_EQ(dos::chsize(h, 10), 0);
	EXPECT_EQ(dos::lseek(h, 0, 7), -1);
	EXPECT_EQ(dos::close(h), 0);
	EXPECT_EQ(scratch::slurp(log), "0123456789");
	EXPECT_EQ(dos::close(h), -1);
}

// The bytes of path from offset at to its end, read without the rest.
std::string tail(const std::string &path, off_t at)
{
	int fd = ::open(path.c_str(), O_RDONLY);
	std::string out;
	char buf[256];
	ssize_t n;
	while ((n = pread(fd, buf, sizeof buf, at + off_t(out.size()))) > 0)
		out.append(buf, size_t(n));
	::close(fd);
	return out;
}

void append_outside(const std::string &path, const char *bytes)
{
	int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(::write(fd, bytes, strlen(bytes)), ssize_t(strlen(bytes)));
	::close(fd);
}

TEST(Handles, AppendLandsAtTheEndAsTheFileStands)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1", "old|");
	// A reader beside us (a sysop's tail -f) keeps the kernel from granting
	// the write lease that would make the shell's open wait for our write.
	int reader = ::open(log.c_str(), O_RDONLY);
	int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
	ASSERT_GE(h, 0);
	// A shell's >> takes no share locks; what it appends after our open stays.
	append_outside(log, "shell|");
	EXPECT_EQ(dos::append(h, "note|", 5), 5);
	append_outside(log, "shell2|");
	EXPECT_EQ(dos::append(h, "again", 5), 5);
	EXPECT_EQ(dos::close(h), 0);
	::close(reader);
	EXPECT_EQ(scratch::slurp(log), "old|shell|note|shell2|again");

	// Without OPEN_APPEND a handle writes where it stands, so it cannot append.
	h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE);
	EXPECT_EQ(dos::append(h, "lost", 4), -1);
	dos::close(h);
	EXPECT_EQ(scratch::slurp(log), "old|shell|note|shell2|again");
}

TEST(Handles, AppendPastTwoGigabytesWhereDosSeekCannotGo)
{
	scratch::Dir d;
	std::string log = d.put("CALLER1");
	for (off_t size : {(off_t(1) << 31) - 2, (off_t(1) << 31) + 3, (off_t(1) << 32) + 3}) {
		ASSERT_EQ(truncate(log.c_str(), size - 3), 0);  // sparse: no disk space taken
		append_outside(log, "old");
		int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
		ASSERT_GE(h, 0);
		EXPECT_EQ(dos::lseek(h, 0, FROM_END), size > INT32_MAX ? -1 : int32_t(size)) << size;
		EXPECT_EQ(dos::append(h, "new", 3), 3) << size;
		EXPECT_EQ(dos::close(h), 0);
		EXPECT_EQ(tail(log, size - 3), "oldnew") << size;
	}
}

// Set by the test before the file-size limit is hit: a writer that takes no
// locks appends this to the file as soon as our append has been cut short.
const char *outsider_path;

void outsider_appends(int)
{
	int saved = errno;
	struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
	setrlimit(RLIMIT_FSIZE, &none);
	int fd = ::open(outsider_path, O_WRONLY | O_APPEND);
	(void)!::write(fd, "THEIRS\n", 7);
	::close(fd);
	errno = saved;
}

TEST(Handles, AppendShortAppendIsCutBackOnlyWhileTheFileEndsWithIt)
{
	scratch::Dir d;
	const std::string old = "earlier entry\r\n";
	const std::string entry(64, 'E');
	struct Case {
		const char *what;
		bool outsider = false;  // another writer appends right after our short write
		std::string after;
	} cases[] = {
		{.what = "nobody appended after us: cut back", .after = old},
		{.what = "someone appended after us: nothing cut",
	     .outsider = true,
	     .after = old + entry.substr(0, 30) + "THEIRS\n"},
	};
	for (const Case &k : cases) {
		std::string log = d.put("CALLER1", old);
		outsider_path = log.c_str();
		scratch::Child c = scratch::run_child([&] {
			// The second try past the limit raises SIGXFSZ: there the outsider writes.
			std::signal(SIGXFSZ, k.outsider ? outsider_appends : SIG_IGN);
			// A reader beside us (a sysop's tail -f), so the note gets no
			// write lease that would hold the outsider's open back.
			int reader = ::open(log.c_str(), O_RDONLY);
			int h = dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
			struct rlimit lim = {rlim_t(old.size() + 30), RLIM_INFINITY};
			setrlimit(RLIMIT_FSIZE, &lim);
			int r = dos::append(h, entry.data(), unsigned(entry.size()));
			dos::close(h);
			::close(reader);
			_exit(r == -1 ? 0 : 1);
		});
		EXPECT_EQ(c.status, 0) << k.what;
		EXPECT_EQ(scratch::slurp(log), k.after) << k.what;
	}
}

// Beside a reader (a sysop's tail -f) no write lease can be had, so a writer
// that opens after our test can take its position before our bytes and
// write over them. After the last close, under a read lease (granted only
// while nobody can write the file), our bytes must be whole where they went,
// or they go out once more at the end; a writer still open then is waited
// for about a second, and the close fails if it stays. The note's open and
// doscmd's >> (the extended open) alike.
TEST(Handles, BesideAReaderBytesWrittenOverGoOutAgainAfterTheClose)
{
	scratch::Dir d;
	const std::string old = "old line\r\n", ours = "our note\r\n", theirs = "THEIRS!!\r\n";
	struct Case {
		const char *what;
		bool extended = false;  // doscmd's >>, else the note's open
		int writer = 0;         // 0 none; 1 writes over our bytes and closes; 2 stays open
		std::string after;
		int closed = 0;
	} cases[] = {
		{.what = "nobody writes over", .after = old + ours},
		{.what = "written over, then closed: ours again", .writer = 1, .after = old + theirs + ours},
		{.what = "a writer that stays: the close fails", .writer = 2, .after = old + theirs, .closed = -1},
		{.what = "doscmd's >>, written over", .extended = true, .writer = 1, .after = old + theirs + ours},
	};
	for (const Case &k : cases) {
		std::string log = d.put("CALLER1", old);
		int reader = ::open(log.c_str(), O_RDONLY);
		int taken, h = k.extended
		                   ? dos::extopen(log.c_str(), OPEN_WRITE | OPEN_APPEND, IF_EXISTS_OPEN, &taken)
		                   : dos::_open(log.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
		ASSERT_GE(h, 0) << k.what;
		// A writer that came after our test: its position is before our bytes.
		int other = k.writer ? ::open(log.c_str(), O_WRONLY) : -1;
		off_t at = k.writer ? ::lseek(other, 0, SEEK_END) : 0;
		int w = k.extended ? dos::write(h, ours.data(), unsigned(ours.size()))
		                   : dos::append(h, ours.data(), unsigned(ours.size()));
		EXPECT_EQ(w, int(ours.size())) << k.what;
		if (k.writer) {
			EXPECT_EQ(pwrite(other, theirs.data(), theirs.size(), at), ssize_t(theirs.size()));
		}
		if (k.writer == 1)
			::close(other);
		struct timespec a, b;
		clock_gettime(CLOCK_MONOTONIC, &a);
		EXPECT_EQ(dos::close(h), k.closed) << k.what;
		clock_gettime(CLOCK_MONOTONIC, &b);
		double s = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
		if (k.writer == 2) {
			EXPECT_GT(s, 0.9) << k.what;
			::close(other);
		} else {
			EXPECT_LT(s, 0.5) << k.what;
		}
		EXPECT_EQ(scratch::slurp(log), k.after) << k.what;
		::close(reader);
	}
}

}  // namespace
