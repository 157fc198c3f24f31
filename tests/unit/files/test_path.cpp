// test_path.cpp: DOS paths on Linux: drives, case, the 8.3 cut, NUL, the current directory.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "scratch.h"

using dos::detail::RESOLVE_FAILED;
using dos::detail::RESOLVE_FOUND;
using dos::detail::RESOLVE_NEW;

namespace {

struct Path : ::testing::Test {
	scratch::Dir root;
	scratch::Env c{"DOS_DRIVE_C", nullptr};
	scratch::Env d{"DOS_DRIVE_D", nullptr};
	scratch::Env z{"DOS_DRIVE_Z", nullptr};
	void SetUp() override
	{
		root.put("bbs/LOGS/Caller1", "x");
		root.put("bbs/CALLER10");
		root.put("bbs/ABC");
		root.put("bbs/abc");
		root.put("bbs/notes.txt");
		setenv("DOS_DRIVE_C", root.path().c_str(), 1);
	}
	std::pair<int, std::string> resolve(const std::string &p)
	{
		char linux_path[PATH_MAX] = "";
		int r = dos::detail::resolve_path(p.c_str(), linux_path, sizeof linux_path);
		std::string h = linux_path;
		if (h.rfind(root.path(), 0) == 0)
			h = "<C>" + h.substr(root.path().size());
		return {r, r == RESOLVE_FAILED ? "" : h};
	}
};

TEST_F(Path, ResolvesDosPaths)
{
	struct Case {
		const char *path;
		int result;
		const char *linux_path = "";
	} cases[] = {
		{.path = "C:\\BBS\\LOGS\\CALLER1", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/LOGS/Caller1"},
		{.path = "c:/bbs/logs/caller1", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/LOGS/Caller1"},
		{.path = "C:\\BBS\\\\LOGS\\CALLER1", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/LOGS/Caller1"},
		// a DOS host sharing the directory wrote CALLER10 for CALLER1000
		{.path = "C:\\BBS\\CALLER1000", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/CALLER10"},
		// exact name first, else the first in byte order
		{.path = "C:\\BBS\\abc", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/abc"},
		{.path = "C:\\BBS\\Abc", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/ABC"},
		{.path = "C:\\BBS\\LOGS\\..\\.\\NOTES.TXT",
	     .result = RESOLVE_FOUND,
	     .linux_path = "<C>/bbs/notes.txt"},
		{.path = "C:\\BBS\\..\\BBS\\NOTES.TXT", .result = RESOLVE_FOUND, .linux_path = "<C>/bbs/notes.txt"},
		// the root has no parent: path not found
		{.path = "C:\\..\\..\\BBS\\NOTES.TXT", .result = RESOLVE_FAILED},
		{.path = "C:\\BBS\\NUL", .result = RESOLVE_FOUND, .linux_path = "/dev/null"},
		{.path = "C:\\BBS\\nul.txt", .result = RESOLVE_FOUND, .linux_path = "/dev/null"},
		// NUL stands in every existing directory only, which batch files
		// test with IF EXIST dir\NUL
		{.path = "C:\\NOWHERE\\NUL", .result = RESOLVE_FAILED},
		{.path = "C:\\BBS\\NULL", .result = RESOLVE_NEW, .linux_path = "<C>/bbs/NULL"},
		{.path = "C:\\BBS\\NewFile.Txt", .result = RESOLVE_NEW, .linux_path = "<C>/bbs/NewFile.Txt"},
		{.path = "C:\\NODIR\\NEWFILE", .result = RESOLVE_FAILED},
		{.path = "C:\\BBS\\NOTES.TXT\\X", .result = RESOLVE_FAILED},
		{.path = "D:\\BBS\\NOTES.TXT", .result = RESOLVE_FAILED},  // unmapped drive
		{.path = "", .result = RESOLVE_FAILED},
	};
	for (const Case &k : cases) {
		auto [r, linux_path] = resolve(k.path);
		EXPECT_EQ(r, k.result) << k.path;
		EXPECT_EQ(linux_path, k.linux_path) << k.path;
	}
}

TEST_F(Path, LinuxPathsDriveZAndRelativePaths)
{
	EXPECT_EQ(resolve(root.path() + "/BBS/logs/CALLER1"),
	          std::make_pair(int(RESOLVE_FOUND), std::string("<C>/bbs/LOGS/Caller1")));
	auto [r, linux_path] = resolve("Z:" + root.path() + "\\bbs\\notes.txt");
	EXPECT_EQ(r, RESOLVE_FOUND);
	EXPECT_EQ(linux_path, "<C>/bbs/notes.txt");
	{
		scratch::Env z2{"DOS_DRIVE_Z", "/nonexistent-root"};
		EXPECT_EQ(resolve("Z:" + root.path() + "\\bbs\\notes.txt").first, RESOLVE_FAILED);
	}
	scratch::Cwd cwd(root / "bbs");
	EXPECT_EQ(resolve("logs\\caller1").second, "LOGS/Caller1");
	EXPECT_EQ(resolve("\\BBS\\NOTES.TXT").second, "<C>/bbs/notes.txt");    // root of C:, the current drive
	EXPECT_EQ(resolve("C:logs\\caller1").second, "<C>/bbs/LOGS/Caller1");  // C:'s current directory
}

// Drive C: is a directory with files around it that no DOS path on C: may
// reach: X beside the drive, a decoy IN.TXT in the drive's parent, a
// directory OUT that the drive's LINK points to, drive D: elsewhere.
struct Climb {
	scratch::Dir top;
	std::string drive;
	scratch::Env c{"DOS_DRIVE_C", nullptr};
	scratch::Env d{"DOS_DRIVE_D", nullptr};
	scratch::Env z{"DOS_DRIVE_Z", nullptr};
	scratch::Env comspec{"COMSPEC", nullptr};
	void SetUp()
	{
		top.put("X", "outside");
		top.put("IN.TXT", "decoy");
		top.put("OUT/OUT.TXT", "linked");
		top.put("d/D.TXT", "d");
		top.put("drive/IN.TXT", "in");
		top.put("drive/SUB/IN.TXT", "sub");
		scratch::recorder(top.path());
		char real[PATH_MAX];
		ASSERT_NE(realpath(top.mkdir("drive").c_str(), real), nullptr);
		drive = real;
		ASSERT_EQ(symlink((top / "OUT").c_str(), (drive + "/LINK").c_str()), 0);
		setenv("DOS_DRIVE_C", drive.c_str(), 1);
		setenv("DOS_DRIVE_D", (top / "d").c_str(), 1);
	}
	std::pair<int, std::string> resolve(const std::string &p)
	{
		char linux_path[PATH_MAX] = "";
		int r = dos::detail::resolve_path(p.c_str(), linux_path, sizeof linux_path);
		std::string h = linux_path;
		if (h.rfind(drive, 0) == 0)
			h = "<C>" + h.substr(drive.size());
		return {r, r == RESOLVE_FAILED ? "" : h};
	}
	// Everything beside the drive, with its bytes: what no service may change.
	std::string outside() const
	{
		std::string all;
		for (auto &e : std::filesystem::recursive_directory_iterator(top.path())) {
			std::string rel = e.path().string().substr(top.path().size());
			if (rel.rfind("/drive", 0) == 0)
				continue;
			all += rel + (e.is_regular_file() ? "=" + scratch::slurp(e.path()) : "") + "\n";
		}
		return all;
	}
};

// ".." goes up by the text of the path and finds no parent at the root of
// its drive: the path is not found, as DOS finds none. "C:..\NAME" is the
// parent of C:'s current directory.
TEST_F(Path, ClimbDotDotStopsAtTheRootOfItsDrive)
{
	Climb climb;
	climb.SetUp();
	ASSERT_FALSE(HasFatalFailure());
	const std::string &drive = climb.drive;
	const scratch::Dir &top = climb.top;
	auto resolve = [&](const std::string &p) { return climb.resolve(p); };
	struct Case {
		const char *cwd = "";
		const char *path;
		int result;
		const char *linux_path = "";
	} cases[] = {
		{.path = "..\\X", .result = RESOLVE_FAILED},
		{.path = "\\..\\X", .result = RESOLVE_FAILED},
		{.path = "C:..\\X", .result = RESOLVE_FAILED},
		{.path = "C:\\..\\X", .result = RESOLVE_FAILED},
		{.path = "SUB\\..\\..\\X", .result = RESOLVE_FAILED},
		{.path = ".\\..\\X", .result = RESOLVE_FAILED},
		{.path = "..", .result = RESOLVE_FAILED},
		{.path = "../X", .result = RESOLVE_FAILED},
		{.path = "C:../X", .result = RESOLVE_FAILED},
		{.path = "C:/../X", .result = RESOLVE_FAILED},
		{.path = "SUB/../../X", .result = RESOLVE_FAILED},
		{.path = "/../X", .result = RESOLVE_FAILED},  // a Linux path: "/" has no parent either
		{.path = "SUB\\..\\IN.TXT", .result = RESOLVE_FOUND, .linux_path = "<C>/IN.TXT"},
		{.path = "SUB\\..", .result = RESOLVE_FOUND, .linux_path = "<C>"},
		{.path = "c:sub\\..\\sub\\in.txt", .result = RESOLVE_FOUND, .linux_path = "<C>/SUB/IN.TXT"},
		// a link is followed, and left the way the path came
		{.path = "C:\\LINK\\OUT.TXT", .result = RESOLVE_FOUND, .linux_path = "<C>/LINK/OUT.TXT"},
		{.path = "LINK\\..\\IN.TXT", .result = RESOLVE_FOUND, .linux_path = "<C>/IN.TXT"},
		{.path = "LINK\\..\\..\\X", .result = RESOLVE_FAILED},
		{.cwd = "SUB", .path = "..\\IN.TXT", .result = RESOLVE_FOUND, .linux_path = "<C>/IN.TXT"},
		{.cwd = "SUB", .path = "..\\NEW.TXT", .result = RESOLVE_NEW, .linux_path = "<C>/NEW.TXT"},
		{.cwd = "SUB", .path = "C:..\\IN.TXT", .result = RESOLVE_FOUND, .linux_path = "<C>/IN.TXT"},
		{.cwd = "SUB",
	     .path = "c:..\\sub\\.\\in.txt",
	     .result = RESOLVE_FOUND,
	     .linux_path = "<C>/SUB/IN.TXT"},
		{.cwd = "SUB", .path = "..\\..\\X", .result = RESOLVE_FAILED},
		{.cwd = "SUB", .path = "C:..\\..\\X", .result = RESOLVE_FAILED},
		{.cwd = "SUB", .path = "..\\SUB\\..\\..\\X", .result = RESOLVE_FAILED},
		{.cwd = "SUB", .path = "\\..\\X", .result = RESOLVE_FAILED},
		// D:'s current directory is its root
		{.cwd = "SUB", .path = "D:..\\X", .result = RESOLVE_FAILED},
		// no climb: the working directory as it stands
		{.cwd = "SUB", .path = "IN.TXT", .result = RESOLVE_FOUND, .linux_path = "IN.TXT"},
	};
	for (const Case &k : cases) {
		scratch::Cwd cwd(drive + "/" + k.cwd);
		auto [r, linux_path] = resolve(k.path);
		EXPECT_EQ(r, k.result) << k.cwd << " " << k.path;
		EXPECT_EQ(linux_path, k.linux_path) << k.cwd << " " << k.path;
	}
	// With the working directory on no drive, a path relative to it has
	// nothing to climb to; without a climb it is taken as it stands.
	scratch::Env z2{"DOS_DRIVE_Z", drive.c_str()};
	scratch::Cwd cwd(top / "d");
	unsetenv("DOS_DRIVE_D");
	EXPECT_EQ(resolve("..\\X").first, RESOLVE_FAILED);
	EXPECT_EQ(resolve("D.TXT"), std::make_pair(int(RESOLVE_FOUND), std::string("D.TXT")));
}

// Every service that takes a path, with every form of a climb out of the
// drive: each fails as DOS fails a path that is not found, and nothing
// outside the drive is created, read, changed or deleted.
TEST_F(Path, ClimbNoServiceLeavesTheDrive)
{
	Climb climb;
	climb.SetUp();
	ASSERT_FALSE(HasFatalFailure());
	const std::string &drive = climb.drive;
	auto outside = [&] { return climb.outside(); };
	struct Service {
		const char *what;
		std::function<bool(const std::string &prefix)> refused;
	} services[] = {
		{.what = "findfirst of a name",
	     .refused =
	         [](const std::string &p) {
				 dos::ffblk f;
				 return dos::findfirst((p + "X").c_str(), &f, 0) == -1;
			 }},
		{.what = "findfirst of a pattern",
	     .refused =
	         [](const std::string &p) {
				 dos::ffblk f;
				 return dos::findfirst((p + "*.*").c_str(), &f, dos::FA_DIREC) == -1;
			 }},
		{.what = "extopen for reading",
	     .refused =
	         [](const std::string &p) {
				 int t;
				 return dos::extopen((p + "X").c_str(), dos::OPEN_READ, dos::IF_EXISTS_OPEN, &t) == -1 &&
		                dos::extended_error() == dos::ERROR_PATH_NOT_FOUND;
			 }},
		{.what = "extopen replacing",
	     .refused =
	         [](const std::string &p) {
				 int t;
				 return dos::extopen((p + "X").c_str(), dos::OPEN_WRITE, dos::IF_EXISTS_REPLACE, &t) == -1 &&
		                dos::extended_error() == dos::ERROR_PATH_NOT_FOUND;
			 }},
		{.what = "extopen creating",
	     .refused =
	         [](const std::string &p) {
				 int t;
				 return dos::extopen((p + "NEW").c_str(), dos::OPEN_WRITE, dos::IF_MISSING_CREATE, &t) ==
		                    -1 &&
		                dos::extended_error() == dos::ERROR_PATH_NOT_FOUND;
			 }},
		{.what = "unlink",
	     .refused =
	         [](const std::string &p) {
				 return dos::unlink((p + "X").c_str()) == -1 &&
		                dos::extended_error() == dos::ERROR_PATH_NOT_FOUND;
			 }},
		{.what = "get_attributes",
	     .refused =
	         [](const std::string &p) {
				 return dos::get_attributes((p + "X").c_str()) == -1 &&
		                dos::extended_error() == dos::ERROR_PATH_NOT_FOUND;
			 }},
		{.what = "_open",
	     .refused =
	         [](const std::string &p) {
				 return dos::_open((p + "X").c_str(), dos::OPEN_RDWR | dos::SHARE_DENY_WRITE) == -1;
			 }},
		{.what = "fopen r",
	     .refused = [](const std::string &p) { return dos::fopen((p + "X").c_str(), "r") == nullptr; }},
		{.what = "fopen w",
	     .refused = [](const std::string &p) { return dos::fopen((p + "NEW").c_str(), "w") == nullptr; }},
		{.what = "fopen a",
	     .refused = [](const std::string &p) { return dos::fopen((p + "X").c_str(), "a") == nullptr; }},
		{.what = "system through COMSPEC",
	     .refused =
	         [](const std::string &p) {
				 scratch::Env comspec{"COMSPEC", (p + "rec").c_str()};
				 return dos::system("ECHO") == -1;
			 }},
	};
	struct Form {
		const char *cwd = "";
		const char *prefix;
	} forms[] = {
		{.prefix = "..\\"},
		{.prefix = "\\..\\"},
		{.prefix = "C:..\\"},
		{.prefix = "C:\\..\\"},
		{.prefix = "SUB\\..\\..\\"},
		{.prefix = ".\\..\\"},
		{.prefix = "../"},
		{.prefix = "C:../"},
		{.prefix = "C:/../"},
		{.prefix = "SUB/../../"},
		{.prefix = "./../"},
		{.prefix = "LINK\\..\\..\\"},
		{.cwd = "SUB", .prefix = "..\\..\\"},
		{.cwd = "SUB", .prefix = "C:..\\..\\"},
		{.cwd = "SUB", .prefix = "..\\SUB\\..\\..\\"},
		{.cwd = "SUB", .prefix = "\\..\\"},
		{.cwd = "SUB", .prefix = "../../"},
	};
	const std::string before = outside();
	for (const Form &f : forms) {
		scratch::Cwd cwd(drive + "/" + f.cwd);
		for (const Service &s : services) {
			EXPECT_TRUE(s.refused(f.prefix)) << s.what << ": " << f.cwd << " " << f.prefix;
			EXPECT_EQ(outside(), before) << s.what << ": " << f.cwd << " " << f.prefix;
		}
	}
	// The same services do reach the drive's own files by a climb that stays on it.
	scratch::Cwd cwd(drive + "/SUB");
	dos::ffblk f;
	EXPECT_EQ(dos::findfirst("..\\IN.TXT", &f, 0), 0);
	EXPECT_EQ(dos::get_attributes("C:..\\SUB\\IN.TXT") & dos::FA_DIREC, 0);
	dos::FILE *in = dos::fopen("..\\in.txt", "r");
	ASSERT_NE(in, nullptr);
	char line[16] = "";
	EXPECT_STREQ(dos::fgets(line, sizeof line, in), "in");
	dos::fclose(in);
	EXPECT_EQ(dos::unlink("C:..\\IN.TXT"), 0);
	EXPECT_FALSE(std::filesystem::exists(drive + "/IN.TXT"));
}

TEST_F(Path, CurrentDirectoryAsDosShowsIt)
{
	char buf[256];
	struct Case {
		const char *cwd;
		const char *drive_d = nullptr;  // a second, deeper drive, or none
		const char *shown;
	} cases[] = {
		{.cwd = "", .shown = "C:\\"},
		{.cwd = "bbs/LOGS", .shown = "C:\\BBS\\LOGS"},
		{.cwd = "bbs/LOGS", .drive_d = "bbs", .shown = "D:\\LOGS"},
		{.cwd = "bbs", .drive_d = "bbs", .shown = "D:\\"},
	};
	for (const Case &k : cases) {
		scratch::Env dd{"DOS_DRIVE_D", k.drive_d ? (root / k.drive_d).c_str() : nullptr};
		scratch::Cwd cwd(root / k.cwd);
		ASSERT_NE(dos::getcwd(buf, sizeof buf), nullptr) << k.cwd;
		EXPECT_STREQ(buf, k.shown) << k.cwd;
	}
	scratch::Cwd cwd(root / "bbs/LOGS");
	EXPECT_EQ(dos::getcwd(buf, 11), nullptr);  // "C:\BBS\LOGS" needs 11 characters and the terminator
	EXPECT_NE(dos::getcwd(buf, 12), nullptr);
	unsetenv("DOS_DRIVE_C");
	ASSERT_NE(dos::getcwd(buf, sizeof buf), nullptr);
	std::string upper = root.path();
	for (char &ch : upper)
		ch = ch == '/' ? '\\' : char(toupper((unsigned char)ch));
	EXPECT_EQ(std::string(buf), "Z:" + upper + "\\BBS\\LOGS");
}

TEST_F(Path, NamePartAfterTheDriveAndTheLastSeparator)
{
	struct Part {
		const char *path, *name;
	} parts[] = {
		{.path = "C:\\BBS\\CALLER1", .name = "CALLER1"},
		{.path = "C:CALLER1", .name = "CALLER1"},
		{.path = "logs/x.txt", .name = "x.txt"},
		{.path = "SUB\\", .name = ""},
		{.path = "C:", .name = ""},
		{.path = "NAME", .name = "NAME"},
		{.path = "A:B:C", .name = "B:C"},  // only a leading drive ends a part
	};
	for (const Part &k : parts)
		EXPECT_STREQ(dos::name_part(k.path), k.name) << k.path;
}

}  // namespace
