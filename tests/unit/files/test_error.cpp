// test_error.cpp: the extended error (DOS 59h): what a failed write leaves, from the fault that failed it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "scratch.h"

namespace {

// Each errno of write(2) as DOS names it: a full disk for no room, a quota
// or the file-size limit, and for a write of nothing at all.
TEST(Error, WriteFailuresAsDosNamesThem)
{
	struct Case {
		const char *name;
		int err, code;
	} cases[] = {
		{.name = "wrote nothing", .err = 0, .code = dos::ERROR_DISK_FULL},
		{.name = "no room", .err = ENOSPC, .code = dos::ERROR_DISK_FULL},
		{.name = "quota", .err = EDQUOT, .code = dos::ERROR_DISK_FULL},
		{.name = "file-size limit", .err = EFBIG, .code = dos::ERROR_DISK_FULL},
		{.name = "no reader", .err = EPIPE, .code = dos::ERROR_BROKEN_PIPE},
		{.name = "device", .err = EIO, .code = dos::ERROR_WRITE_FAULT},
		{.name = "no handle", .err = EBADF, .code = dos::ERROR_WRITE_FAULT},
		{.name = "would wait", .err = EAGAIN, .code = dos::ERROR_WRITE_FAULT},
	};
	for (const Case &k : cases)
		EXPECT_EQ(dos::detail::write_error(k.err), k.code) << k.name;
}

// Real faults behind dos::write, each in a child of its own: -1 and the
// extended error it leaves, which a later success does not clear.
TEST(Error, AFailedWriteLeavesItsExtendedError)
{
	scratch::Dir dir;
	std::string file = dir.put("f", "x");
	struct Case {
		const char *name;
		std::function<int()> handle;  // a handle whose write fails, made in the child
		int code;
	} cases[] = {
		{.name = "a full disk (/dev/full)",
	     .handle = [] { return open("/dev/full", O_WRONLY); },
	     .code = dos::ERROR_DISK_FULL},
		{.name = "the file-size limit",
	     .handle =
	         [&] {
				 struct rlimit rl = {0, RLIM_INFINITY};
				 setrlimit(RLIMIT_FSIZE, &rl);
				 return open(file.c_str(), O_WRONLY | O_APPEND);
			 },
	     .code = dos::ERROR_DISK_FULL},
		{.name = "a pipe no one reads",
	     .handle =
	         [] {
				 signal(SIGPIPE, SIG_IGN);
				 int p[2];
				 if (pipe(p) != 0)
					 return -1;
				 close(p[0]);
				 return p[1];
			 },
	     .code = dos::ERROR_BROKEN_PIPE},
		{.name = "a handle open for reading",
	     .handle = [&] { return open(file.c_str(), O_RDONLY); },
	     .code = dos::ERROR_WRITE_FAULT},
		{.name = "no handle", .handle = [] { return 99; }, .code = dos::ERROR_WRITE_FAULT},
	};
	for (const Case &k : cases) {
		scratch::Child ch = scratch::run_child([&] {
			int fd = k.handle();
			int r = dos::write(fd, "data", 4);
			int code = dos::extended_error();
			int ok = dos::write(1, "", 0);  // a service that succeeds
			dos::printf("%d %d %d", r, code, ok < 0 ? -1 : dos::extended_error());
		});
		EXPECT_EQ(ch.out, "-1 " + std::to_string(k.code) + " " + std::to_string(k.code)) << k.name;
	}
	// Only the write's own bytes are lost: the file is as it was.
	EXPECT_EQ(scratch::slurp(file), "x");
}

// The failing service returns what fail gives, and the code stays the
// extended error until the next failure.
TEST(Error, FailLeavesTheCodeAndGivesMinusOne)
{
	EXPECT_EQ(dos::detail::fail(dos::ERROR_ACCESS_DENIED), -1);
	EXPECT_EQ(dos::extended_error(), dos::ERROR_ACCESS_DENIED);
	EXPECT_EQ(dos::detail::fail(dos::ERROR_FILE_NOT_FOUND), -1);
	EXPECT_EQ(dos::extended_error(), dos::ERROR_FILE_NOT_FOUND);
}

}  // namespace
