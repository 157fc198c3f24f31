// test_entries.cpp: files by name: the extended open's actions and refusals, delete, attributes, discarding an empty output.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

using namespace dos;

// Drive E: holds an ordinary file, a read-only one, one hidden by its dot and
// a directory.
struct Entries : ::testing::Test {
	scratch::Dir d;
	scratch::Env e{"DOS_DRIVE_E", nullptr};
	// Run by the framework before each test and again by the tests before each case, so it has to
	// work over whatever the last case left behind.
	void SetUp() override
	{
		// The read-only file doesn't get in the way: on Linux, removing a name needs write
		// permission on the directory, not on the file.
		std::filesystem::remove_all(d.path());
		std::filesystem::create_directories(d.path());
		d.put("OLD.TXT", "old");
		// Read-only through the mode bits here, not through a stored attribute as in the attribute
		// tests.
		chmod(d.put("RO.TXT", "ro").c_str(), 0444);
		d.put(".hid", "hid");
		d.mkdir("SUB");
		setenv("DOS_DRIVE_E", d.path().c_str(), 1);
	}
};

TEST_F(Entries, ExtendedOpenActsAsAskedAndRefusesWhatDosRefuses)
{
	const int WRITE = OPEN_WRITE, CREATE = IF_MISSING_CREATE;
	struct Case {
		const char *what, *path;
		int mode, action;
		int taken = 0;               // 0: the open fails
		int error = 0;               // the extended error when it fails
		// Null when there is nothing to compare, as for a device or a file that was never made.
		const char *file = nullptr;  // a file below E: and what it holds afterwards
		std::string bytes = "";
	} cases[] = {
		{.what = "replaced",
	     .path = "E:\\OLD.TXT",
	     .mode = WRITE,
	     .action = IF_EXISTS_REPLACE | CREATE,
	     .taken = TOOK_REPLACED,
	     .file = "OLD.TXT",
	     .bytes = "+"},
		{.what = "opened to append",
	     .path = "e:\\old.txt",
	     .mode = WRITE | OPEN_APPEND,
	     .action = IF_EXISTS_OPEN | CREATE,
	     .taken = TOOK_OPENED,
	     .file = "OLD.TXT",
	     .bytes = "old+"},
		{.what = "created under its name as written",
	     .path = "E:\\New.Txt",
	     .mode = WRITE,
	     .action = IF_EXISTS_REPLACE | CREATE,
	     .taken = TOOK_CREATED,
	     .file = "New.Txt",
	     .bytes = "+"},
		{.what = "missing, not to be made",
	     .path = "E:\\NONE.TXT",
	     .mode = OPEN_READ,
	     .action = IF_EXISTS_OPEN,
	     .error = ERROR_FILE_NOT_FOUND},
		{.what = "there, not to be opened",
	     .path = "E:\\OLD.TXT",
	     .mode = WRITE,
	     .action = IF_EXISTS_FAIL | CREATE,
	     .error = ERROR_FILE_EXISTS,
	     .file = "OLD.TXT",
	     .bytes = "old"},
		{.what = "a missing directory",
	     .path = "E:\\NODIR\\X.TXT",
	     .mode = WRITE,
	     .action = IF_EXISTS_REPLACE | CREATE,
	     .error = ERROR_PATH_NOT_FOUND},
		{.what = "a directory to write",
	     .path = "E:\\SUB",
	     .mode = WRITE,
	     .action = IF_EXISTS_REPLACE | CREATE,
	     .error = ERROR_CANNOT_MAKE},
		{.what = "a directory to read",
	     .path = "E:\\SUB",
	     .mode = OPEN_READ,
	     .action = IF_EXISTS_OPEN,
	     .error = ERROR_FILE_NOT_FOUND},
		{.what = "read-only, to write",
	     .path = "E:\\RO.TXT",
	     .mode = WRITE,
	     .action = IF_EXISTS_REPLACE | CREATE,
	     .error = ERROR_ACCESS_DENIED,
	     .file = "RO.TXT",
	     .bytes = "ro"},
		{.what = "read-only, to read",
	     .path = "E:\\RO.TXT",
	     .mode = OPEN_READ,
	     .action = IF_EXISTS_OPEN,
	     .taken = TOOK_OPENED,
	     .file = "RO.TXT",
	     .bytes = "ro"},
		{.what = "hidden, to write",
	     .path = "E:\\.HID",
	     .mode = WRITE | OPEN_APPEND,
	     .action = IF_EXISTS_OPEN | CREATE,
	     .error = ERROR_ACCESS_DENIED,
	     .file = ".hid",
	     .bytes = "hid"},
		{.what = "a device by its Linux path",
	     .path = "/dev/null",
	     .mode = WRITE,
	     .action = IF_EXISTS_REPLACE | CREATE,
	     .taken = TOOK_OPENED},
	};
	for (const Case &k : cases) {
		// Cases change the files: the first leaves "+" in OLD.TXT, while the next needs "old"
		// there to end up with "old+".
		SetUp();
		// Starts as no action at all, so a successful open that doesn't report what it did fails
		// the check.
		int taken = -1;
		int h = extopen(k.path, k.mode, k.action, &taken);
		if (k.taken) {
			ASSERT_GE(h, 0) << k.what;
			EXPECT_EQ(taken, k.taken) << k.what;
			// The cases that read use exactly OPEN_READ, so anything else can be written to. Where
			// the "+" lands shows how the file was opened: alone after a replace, behind the old
			// text after an append.
			if (k.mode != OPEN_READ) {
				EXPECT_EQ(dos::write(h, "+", 1), 1) << k.what;
			}
			EXPECT_EQ(dos::close(h), 0) << k.what;
		} else {
			EXPECT_EQ(h, -1) << k.what;
			// Read straight after the refusal, because the next failing service would replace the
			// code.
			EXPECT_EQ(extended_error(), k.error) << k.what;
		}
		if (k.file) {
			// Checked after refusals too: a refused open must not have cut or changed the file.
			EXPECT_EQ(scratch::slurp(d / k.file), k.bytes) << k.what;
		}
	}
}

TEST_F(Entries, AttributesAndDeleteByName)
{
	struct Case {
		const char *path;
		int attributes, error = 0;  // error when attributes is -1
		int deleted, delete_error = 0;
	} cases[] = {
		{.path = "E:\\OLD.TXT", .attributes = FA_ARCH, .deleted = 0},
		{.path = "E:\\RO.TXT",
	     .attributes = FA_ARCH | FA_RDONLY,
	     .deleted = -1,
	     .delete_error = ERROR_ACCESS_DENIED},
		{.path = "E:\\.HID", .attributes = FA_ARCH | FA_HIDDEN, .deleted = 0},
		{.path = "E:\\SUB", .attributes = FA_DIREC, .deleted = -1, .delete_error = ERROR_FILE_NOT_FOUND},
		{.path = "E:\\NONE.TXT",
	     .attributes = -1,
	     .error = ERROR_FILE_NOT_FOUND,
	     .deleted = -1,
	     .delete_error = ERROR_FILE_NOT_FOUND},
		{.path = "E:\\NODIR\\X.TXT",
	     .attributes = -1,
	     .error = ERROR_PATH_NOT_FOUND,
	     .deleted = -1,
	     .delete_error = ERROR_PATH_NOT_FOUND},
		// a device is no file
		{.path = "E:\\NUL",
	     .attributes = -1,
	     .error = ERROR_FILE_NOT_FOUND,
	     .deleted = -1,
	     .delete_error = ERROR_FILE_NOT_FOUND},
	};
	for (const Case &k : cases) {
		SetUp();
		EXPECT_EQ(get_attributes(k.path), k.attributes) << k.path;
		// Has to come before the delete, whose own failure would overwrite this code.
		if (k.attributes < 0) {
			EXPECT_EQ(extended_error(), k.error) << k.path;
		}
		// Hidden files can be deleted by name, though the extended open refuses to write them.
		// Read-only files are refused, and a directory counts as a file not found.
		EXPECT_EQ(dos::unlink(k.path), k.deleted) << k.path;
		if (k.deleted < 0) {
			EXPECT_EQ(extended_error(), k.delete_error) << k.path;
		} else {
			// The name must be gone for lookups as well: for .HID the attributes were archive and
			// hidden before, and now the call fails.
			EXPECT_EQ(get_attributes(k.path), -1) << k.path;
		}
	}
	EXPECT_TRUE(std::filesystem::exists(d / "RO.TXT"));
}

TEST_F(Entries, DiscardTakesOnlyTheEmptyFileStillOpen)
{
	struct Case {
		const char *what;
		// write puts a byte in the new file before the discard; replace moves another file over
		// its name while h is still open on the first.
		bool write, replace;
		bool gone;
	} cases[] = {
		{.what = "empty: it goes", .write = false, .replace = false, .gone = true},
		{.what = "written to: it stays", .write = true, .replace = false, .gone = false},
		{.what = "another file in its place: that one stays", .write = false, .replace = true, .gone = false},
	};
	for (const Case &k : cases) {
		SetUp();
		int taken;
		int h = extopen("E:\\MADE.TXT", OPEN_WRITE, IF_EXISTS_REPLACE | IF_MISSING_CREATE, &taken);
		ASSERT_GE(h, 0) << k.what;
		if (k.write)
			dos::write(h, "x", 1);
		// After the rename, h still refers to the file made above, which has lost its name, and
		// MADE.TXT is a different file. Going by the name alone would delete the wrong one.
		if (k.replace)
			std::rename(d.put("OTHER").c_str(), (d / "MADE.TXT").c_str());
		// Takes both the name and the handle, since it has to know that they still mean the same
		// file and that the file is empty.
		EXPECT_EQ(discard("E:\\MADE.TXT", h), k.gone ? 0 : -1) << k.what;
		EXPECT_EQ(std::filesystem::exists(d / "MADE.TXT"), !k.gone) << k.what;
		// The handle is closed here in every case, also when the discard has removed the name.
		dos::close(h);
	}
	EXPECT_GE(open_device("NUL", OPEN_WRITE), 0);
	EXPECT_EQ(open_device("PRN", OPEN_WRITE), -1);  // no device stands behind it here
}

// DEL refuses a file another process holds open, however it holds it: our
// share bytes, the emulator's byte, or just an open descriptor (the lease
// test shows it); a file this process holds itself still goes.
TEST_F(Entries, DeleteRefusesAFileAnotherProcessHoldsOpen)
{
	std::string f = d / "OLD.TXT";
	struct Case {
		const char *what;
		// Runs in the child. The descriptors it opens are not kept, and stay open until that
		// process ends.
		std::function<void()> hold;
	} cases[] = {
		{.what = "our share bytes", .hold = [&] { dos::_open(f.c_str(), OPEN_READ | SHARE_DENY_NONE); }},
		{.what = "the emulator's byte",
	     .hold = [&] { scratch::emu_lock(::open(f.c_str(), O_RDONLY), F_RDLCK); }},
		{.what = "a plain reader", .hold = [&] { ::open(f.c_str(), O_RDONLY); }},
	};
	// No fresh setup between cases: every delete in the loop must fail, so OLD.TXT is still there
	// for the next holder.
	for (const Case &k : cases) {
		// ready tells the parent that the child now holds the file; done keeps the child waiting
		// until the parent has tried the delete.
		int ready[2], done[2];
		ASSERT_EQ(::pipe(ready), 0);
		ASSERT_EQ(::pipe(done), 0);
		pid_t pid = fork();
		// The child first closes its copy of done's writing end. While it kept that open, its read
		// below would never see the end of the pipe, and the parent would wait for it forever.
		if (pid == 0) {
			::close(done[1]);
			k.hold();
			char c = 'y';
			(void)!::write(ready[1], &c, 1);
			(void)!::read(done[0], &c, 1);
			// Leaves without running the test program's exit handlers or the fixture's
			// destructors, which belong to the parent.
			_exit(0);
		}
		char c;
		// Waits until the file is held, otherwise the delete could run first and succeed.
		ASSERT_EQ(::read(ready[0], &c, 1), 1);
		EXPECT_EQ(dos::unlink("E:\\OLD.TXT"), -1) << k.what;
		EXPECT_EQ(extended_error(), ERROR_ACCESS_DENIED) << k.what;
		::close(done[1]);
		// Must follow the close of done[1]: that ends the child's read and lets it exit. Once it
		// is reaped its descriptors and locks are gone, so the next case meets only its own
		// holder.
		waitpid(pid, nullptr, 0);
		for (int fd : {ready[0], ready[1], done[0]})
			::close(fd);
		EXPECT_TRUE(std::filesystem::exists(f)) << k.what;
	}
	// The same kind of plain reader as in the last case, but in this process, so the delete goes
	// through. The descriptor stays valid after the name is gone.
	int mine = ::open(f.c_str(), O_RDONLY);
	EXPECT_EQ(dos::unlink("E:\\OLD.TXT"), 0);
	::close(mine);
}

}  // namespace
