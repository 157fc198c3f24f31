// test_find.cpp: directory search: which entries attribute 0 finds, and what the record holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/xattr.h>
#include <utime.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

// Runs DOS-style directory searches against a scratch directory of files, links and attributes,
// and checks which names come back and what each record says of size, attributes and time. The
// fixture builds the directory afresh for each test; wildcard cases gather a whole search into a
// set, while exact names go straight to findfirst. The record filled by findfirst also carries the
// search on to findnext, so both must be given the same one. A set drops order and repeats, so
// neither is checked.
std::set<std::string> find_all(const std::string &pattern, int attrib)
{
	std::set<std::string> names;
	dos::ffblk f;
	for (int r = dos::findfirst(pattern.c_str(), &f, attrib); r == 0; r = dos::findnext(&f))
		names.insert(f.ff_name);
	return names;
}

struct Find : ::testing::Test {
	scratch::Dir d;
	bool xattrs = false;
	void SetUp() override
	{
		d.put("plain.txt", "12345");
		chmod(d.put("ro.txt").c_str(), 0444);
		d.put(".dotfile");
		d.put("longfilename.text");
		d.mkdir("sub");
		// The targets are relative, so they resolve inside the scratch directory. The searches
		// class a link by its target: LINK counts as a file, DIRLINK as a directory.
		symlink("plain.txt", (d / "link").c_str());
		symlink("sub", (d / "dirlink").c_str());
		std::string hid = d.put("hid.txt"), sys = d.put("sys.txt");
		xattrs = scratch::set_dos_attrib(hid, "0x22") && scratch::set_dos_attrib(sys, "0x24");
		// Without their attributes these two would be ordinary files and turn up in the attribute
		// 0 searches, so they are removed.
		if (!xattrs) {
			unlink(hid.c_str());
			unlink(sys.c_str());
		}
	}
};

TEST_F(Find, AttributeZeroFindsOrdinaryFilesOnly)
{
	// A read-only file still counts as ordinary. The dotfile and the long name stay out because
	// neither is an 8.3 name.
	std::set<std::string> want = {"PLAIN.TXT", "RO.TXT", "LINK"};
	EXPECT_EQ(find_all(d / "*.*", 0), want);
	std::set<std::string> with_dirs = want;
	with_dirs.insert({"SUB", "DIRLINK"});
	// The attribute adds directories to the ordinary files; it does not select directories alone.
	EXPECT_EQ(find_all(d / "*.*", dos::FA_DIREC), with_dirs);
	if (xattrs) {
		std::set<std::string> all = with_dirs;
		all.insert({"HID.TXT", "SYS.TXT"});
		EXPECT_EQ(find_all(d / "*.*", dos::FA_DIREC | dos::FA_HIDDEN | dos::FA_SYSTEM), all);
	}
	// A pattern without a dot has a blank extension, so PLAIN.TXT and RO.TXT do not match.
	EXPECT_EQ(find_all(d / "*", 0), std::set<std::string>{"LINK"});
	EXPECT_EQ(find_all(d / "*.TXT", 0), (std::set<std::string>{"PLAIN.TXT", "RO.TXT"}));
	EXPECT_TRUE(find_all(d / "*.XYZ", 0).empty());
	EXPECT_TRUE(find_all(d / "nodir/*.*", 0).empty());
}

TEST_F(Find, ExactNamesFindWhatTheyResolveTo)
{
	struct Case {
		const char *name;
		bool found;
	} cases[] = {
		// no wildcard: any length
		{.name = "PLAIN.TXT", .found = true}, {.name = "longfilename.text", .found = true},
		{.name = "sub", .found = false},      {.name = ".dotfile", .found = false},
		{.name = "missing", .found = false},  {.name = "hid.txt", .found = false},
		{.name = "sys.txt", .found = false},  {.name = "NUL", .found = false},
	};
	for (const Case &k : cases) {
		dos::ffblk f;
		EXPECT_EQ(dos::findfirst((d / k.name).c_str(), &f, 0) == 0, k.found) << k.name;
	}
	dos::ffblk f;
	ASSERT_EQ(dos::findfirst((d / "longfilename.text").c_str(), &f, 0), 0);
	EXPECT_STREQ(f.ff_name, "LONGFILENAME");  // cut to 12, never overflowing
	EXPECT_EQ(dos::findnext(&f), -1);
}

TEST_F(Find, RecordHoldsSizeAttributesAndFatTime)
{
	scratch::Env tz("TZ", "UTC");
	// The record holds local time, so the zone must be in force before the search for the expected
	// fields to hold.
	tzset();
	struct utimbuf t = {0, 1092745381};  // 2004-08-17 12:23:01 UTC
	utime((d / "plain.txt").c_str(), &t);
	dos::ffblk f;
	ASSERT_EQ(dos::findfirst((d / "PLAIN.TXT").c_str(), &f, 0), 0);
	EXPECT_STREQ(f.ff_name, "PLAIN.TXT");
	EXPECT_EQ(f.ff_fsize, 5);
	EXPECT_EQ(f.ff_attrib, dos::FA_ARCH);
	// Years count from 1980: 2004 gives 24, above 4 bits of month and 5 of day.
	EXPECT_EQ(f.ff_fdate, (24 << 9) | (8 << 5) | 17);
	// Seconds are kept in twos, so 12:23:01 stores 0.
	EXPECT_EQ(f.ff_ftime, (12 << 11) | (23 << 5) | 0);
	ASSERT_EQ(dos::findfirst((d / "ro.txt").c_str(), &f, 0), 0);
	// Masked, since other attribute bits may be set beside it.
	EXPECT_EQ(f.ff_attrib & dos::FA_RDONLY, dos::FA_RDONLY);
}

// The FAT date and time of a file's modification, local time, at known
// dates: the epoch's first second, the second before it (which FAT cannot
// hold: the epoch), a leap day's last, the last day FAT can hold.
TEST_F(Find, FatTimeAtKnownDates)
{
	scratch::Env tz("TZ", "UTC");
	tzset();
	struct Case {
		const char *name;
		time_t mtime;
		uint16_t fdate, ftime;
	} cases[] = {
		{.name = "1980-01-01 00:00:00", .mtime = 315532800, .fdate = (0 << 9) | (1 << 5) | 1, .ftime = 0},
		{.name = "1979-12-31 23:59:59", .mtime = 315532799, .fdate = (0 << 9) | (1 << 5) | 1, .ftime = 0},
		{.name = "2000-02-29 23:59:59",
	     .mtime = 951868799,
	     .fdate = (20 << 9) | (2 << 5) | 29,
	     .ftime = (23 << 11) | (59 << 5) | 29},
		{.name = "2024-03-01 00:00:01",
	     .mtime = 1709251201,
	     .fdate = (44 << 9) | (3 << 5) | 1,
	     .ftime = (0 << 11) | (0 << 5) | 0},
		{.name = "2107-12-31 23:59:58",
	     .mtime = 4354819198,
	     .fdate = (127 << 9) | (12 << 5) | 31,
	     .ftime = (23 << 11) | (59 << 5) | 29},
		// past the year field's 7 bits: held at the last moment, never 1980
		{.name = "2108-01-01 00:00:00",
	     .mtime = 4354819200,
	     .fdate = (127 << 9) | (12 << 5) | 31,
	     .ftime = (23 << 11) | (59 << 5) | 29},
	};
	for (const Case &k : cases) {
		struct utimbuf t = {k.mtime, k.mtime};
		// Stops here on failure, or the search would read the previous case's time.
		ASSERT_EQ(utime((d / "plain.txt").c_str(), &t), 0) << k.name;
		dos::ffblk f;
		ASSERT_EQ(dos::findfirst((d / "PLAIN.TXT").c_str(), &f, 0), 0) << k.name;
		EXPECT_EQ(f.ff_fdate, k.fdate) << k.name;
		EXPECT_EQ(f.ff_ftime, k.ftime) << k.name;
	}
}

}  // namespace
