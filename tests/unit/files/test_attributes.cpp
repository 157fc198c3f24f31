// test_attributes.cpp: stored DOS attributes in each form the neighbours write, as search and opens see them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "scratch.h"

namespace {

using namespace dos;

// The binary record: an empty hex text and its pad, the version twice, a
// pad, the valid flags, the attribute, then the rest of the record (zeros
// here, as long as tail says).
std::string record(unsigned version, uint32_t valid, uint32_t attrib, size_t tail = 8, unsigned again = 0)
{
	// Lowest byte first, as the record stores its numbers: le(0x00012021, 4) gives the bytes 21 20
	// 01 00.
	auto le = [](uint32_t v, int n) {
		std::string s;
		for (int i = 0; i < n; i++)
			s += char((v >> (8 * i)) & 0xFF);
		return s;
	};
	// Byte offsets: 0 the empty text and its pad, 2 the version, 4 the version again, 6 a pad, 8
	// the valid flags, 12 the attribute, 16 the tail. With no tail the record is 16 bytes, so the
	// case cut to 15 loses the attribute's top byte. Since again = 0 means "the same version", a
	// second version of 0 can't be built here.
	return std::string(2, '\0') + le(version, 2) + le(again ? again : version, 2) + std::string(2, '\0') +
	       le(valid, 4) + le(attrib, 4) + std::string(tail, '\0');
}

// A string built from s stops before its terminator, so a stored NUL has to be added as a byte of
// its own: text("0x24", true) is five bytes long.
std::string text(const char *s, bool nul = false)
{
	return std::string(s) + (nul ? std::string(1, '\0') : "");
}

TEST(Attributes, DecodesTheTextAndTheRecordOnly)
{
	const int NONE = -1;
	struct Case {
		const char *what;
		std::string value;
		// Wider than the 32-bit attribute, so that the widest text, 0xFFFFFFFF, stays distinct
		// from NONE's -1.
		int64_t want;  // NONE: no attribute in it
	} cases[] = {
		{.what = "text", .value = text("0x22"), .want = 0x22},
		{.what = "text with a trailing NUL", .value = text("0x24", true), .want = 0x24},
		{.what = "text, upper-case X", .value = text("0X21"), .want = 0x21},
		{.what = "text, leading zeros", .value = text("0x0000000020"), .want = 0x20},
		{.what = "text, widest", .value = text("0xffffffff"), .want = 0xFFFFFFFF},
		{.what = "text, too wide", .value = text("0x100000000"), .want = NONE},
		{.what = "text, no digits", .value = text("0x"), .want = NONE},
		{.what = "text, no digits but a NUL", .value = text("0x", true), .want = NONE},
		{.what = "text, not hex", .value = text("0x2g"), .want = NONE},
		{.what = "text, two NULs", .value = text("0x22", true) + '\0', .want = NONE},
		{.what = "text, a blank after it", .value = text("0x22 "), .want = NONE},
		{.what = "decimal", .value = text("34"), .want = NONE},
		{.what = "empty", .value = "", .want = NONE},
		{.what = "record, version 3", .value = record(3, 0x1, 0x21, 40), .want = 0x21},
		{.what = "record, version 4", .value = record(4, 0x1, 0x22, 48), .want = 0x22},
		{.what = "record, version 5", .value = record(5, 0x11, 0x24), .want = 0x24},
		{.what = "record, whole attribute word", .value = record(5, 0x1, 0x00012021), .want = 0x00012021},
		{.what = "record, just the attribute", .value = record(5, 0x1, 0x02, 0), .want = 0x02},
		{.what = "record, valid bit unset", .value = record(5, 0x10, 0x22), .want = NONE},
		{.what = "record, version 3, valid bit unset", .value = record(3, 0x0, 0x01, 40), .want = NONE},
		{.what = "record, version 2", .value = record(2, 0x1, 0x22), .want = NONE},
		{.what = "record, version 6", .value = record(6, 0x1, 0x22), .want = NONE},
		{.what = "record, versions differ", .value = record(5, 0x1, 0x22, 8, 4), .want = NONE},
		{.what = "record, cut inside the attribute",
	     .value = record(5, 0x1, 0x22, 0).substr(0, 15),
	     .want = NONE},
		{.what = "record after a hex text", .value = "0x22" + record(5, 0x1, 0x22), .want = NONE},
		{.what = "text longer than any form", .value = "0x" + std::string(300, '0') + "2", .want = NONE},
		{.what = "record longer than any form", .value = record(5, 0x1, 0x22, 300), .want = NONE},
	};
	for (const Case &k : cases) {
		// Exactly the value's bytes, so a read past them is caught.
		std::vector<unsigned char> v(k.value.begin(), k.value.end());
		// A filler that no case wants: a decoder that reports success without storing a value
		// shows up as 0xDEADBEEF. When it reports failure, a is not looked at.
		uint32_t a = 0xDEADBEEF;
		bool ok = detail::decode_dosattrib(v.data(), v.size(), a);
		EXPECT_EQ(ok ? int64_t(a) : NONE, k.want) << k.what;
	}
}

// One fixture of each form and bit, with what every reader must see.
struct Stored {
	const char *what;
	std::string value;
	// A value that doesn't decode gives FA_ARCH, the same as a file with nothing stored. One that
	// decodes is taken as it is: 0x4 gives FA_SYSTEM with no archive bit added, and 0x18 leaves
	// nothing once its directory and label bits are dropped.
	uint8_t attrib;  // as the directory search reports it
};
const Stored STORED[] = {
	{.what = "hidden, text", .value = text("0x22"), .attrib = FA_HIDDEN | FA_ARCH},
	{.what = "system, text with NUL", .value = text("0x4", true), .attrib = FA_SYSTEM},
	{.what = "read-only, text", .value = text("0x21"), .attrib = FA_RDONLY | FA_ARCH},
	{.what = "read-only, text with NUL", .value = text("0x1", true), .attrib = FA_RDONLY},
	{.what = "archive only, text", .value = text("0x20"), .attrib = FA_ARCH},
	{.what = "hidden, record 3", .value = record(3, 0x1, 0x02, 40), .attrib = FA_HIDDEN},
	{.what = "system, record 4", .value = record(4, 0x1, 0x24, 48), .attrib = FA_SYSTEM | FA_ARCH},
	{.what = "read-only, record 5", .value = record(5, 0x11, 0x21), .attrib = FA_RDONLY | FA_ARCH},
	{.what = "archive only, record 5", .value = record(5, 0x11, 0x20), .attrib = FA_ARCH},
	{.what = "read-only, valid bit unset: ordinary", .value = record(5, 0x10, 0x01), .attrib = FA_ARCH},
	{.what = "hidden, valid bit unset: ordinary", .value = record(3, 0x0, 0x02, 40), .attrib = FA_ARCH},
	{.what = "no known form: ordinary", .value = text("hidden"), .attrib = FA_ARCH},
	{.what = "directory and label bits stay off", .value = text("0x18"), .attrib = 0},
};

// False when the attribute can't be set, which callers take as a filesystem without user
// attributes and skip the test. Flags of 0 let it create the attribute or replace one already
// there. The length is passed, so NULs inside the value are stored too.
bool store(const std::string &path, const std::string &value)
{
	return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

TEST(Attributes, SearchAndOpensSeeTheSameAttributes)
{
	scratch::Dir d;
	for (const Stored &k : STORED) {
		// Made anew for each fixture and unlinked at the end of the pass, so neither the text nor
		// the stored attribute of one case reaches the next.
		std::string f = d.put("CALLER1", "old");
		if (!store(f, k.value))
			GTEST_SKIP() << "no user extended attributes on this filesystem";
		bool hidden = k.attrib & (FA_HIDDEN | FA_SYSTEM), ro = k.attrib & FA_RDONLY;
		ffblk rec;
		// The test puts just this one file in the directory, so the first match must be it. Hidden
		// and system files are found because the search asks for both.
		ASSERT_EQ(dos::findfirst((d / "*.*").c_str(), &rec, FA_HIDDEN | FA_SYSTEM), 0) << k.what;
		EXPECT_EQ(rec.ff_attrib, k.attrib) << k.what;
		// Without those bits in the search mask, hidden and system files drop out, while read-only
		// and archived ones are still found.
		EXPECT_EQ(dos::findfirst((d / "CALLER?").c_str(), &rec, 0) == 0, !hidden) << k.what;
		// The same answer is due for a name without wildcards, and in the other letter case.
		EXPECT_EQ(dos::findfirst((d / "caller1").c_str(), &rec, 0) == 0, !hidden) << k.what;
		// Read-only by the attribute alone: the write bits are still on.
		int h = dos::_open(f.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
		// Only the read-only bit stops _open from writing; hidden and system files open. The
		// extended open in the side file test is stricter and refuses those.
		EXPECT_EQ(h >= 0, !ro) << k.what;
		dos::close(h);
		// Reading is refused for none of the fixtures, read-only ones included.
		h = dos::_open(f.c_str(), OPEN_READ | SHARE_DENY_NONE);
		EXPECT_GE(h, 0) << k.what;
		dos::close(h);
		dos::FILE *s = dos::fopen(f.c_str(), "a");
		EXPECT_EQ(s != nullptr, !ro) << k.what;
		dos::fclose(s);
		// The stream isn't kept, so the next line has to close it through the toolkit's own list.
		// Opening with "w" already empties the file.
		EXPECT_EQ(dos::fopen(f.c_str(), "w") != nullptr, !ro) << k.what;
		dos::detail::close_all_streams();
		// Tells a refused "w" from one that cut the file first and failed afterwards: a read-only
		// file must still hold "old", a writable one is now empty.
		EXPECT_EQ(scratch::slurp(f), ro ? "old" : "") << k.what;
		::unlink(f.c_str());
	}
}

TEST(Attributes, ADotNameStaysHiddenWhateverIsStored)
{
	scratch::Dir d;
	std::string f = d.put(".caller");
	if (!store(f, text("0x20")))
		GTEST_SKIP() << "no user extended attributes on this filesystem";
	struct stat st;
	ASSERT_EQ(stat(f.c_str(), &st), 0);
	// The stored 0x20 has no hidden bit, so FA_HIDDEN can come only from the leading dot; the
	// archive bit comes along with it.
	EXPECT_EQ(detail::entry_attrib(f.c_str(), ".caller", st), FA_HIDDEN | FA_ARCH);
}

// DOSBox-X's side file: its length is the bits (1 archive differs from the
// default, 2 hidden, 4 system), read wherever attributes are read.
TEST(Attributes, SideFileSearchAttributesAndDeleteSeeWhatDosBoxKeeps)
{
	struct Case {
		const char *what;
		// The bits add up: 5 is 1 + 4, so system is set and the archive bit is turned off from its
		// default. 9 is outside the known lengths and is ignored as a whole, although its lowest
		// bit is set.
		size_t length;
		uint8_t attrib;
	} cases[] = {
		{.what = "default", .length = 0, .attrib = FA_ARCH},
		{.what = "not archived", .length = 1, .attrib = 0},
		{.what = "hidden", .length = 2, .attrib = FA_HIDDEN | FA_ARCH},
		{.what = "system, not archived", .length = 5, .attrib = FA_SYSTEM},
		{.what = "no known length: ordinary", .length = 9, .attrib = FA_ARCH},
	};
	for (const Case &k : cases) {
		scratch::Dir d;
		std::string f = d.put("CALLER1", "old");
		// The length alone counts. The bytes are zeros here and ones in the archive test below,
		// and both must read alike.
		d.put(".DBLOCALFILE_ATR_CALLER1", std::string(k.length, '\0'));
		bool hidden = k.attrib & (FA_HIDDEN | FA_SYSTEM);
		ffblk rec;
		// The side file lies in the same directory, but its name doesn't fit CALLER?, so the match
		// is the file itself.
		ASSERT_EQ(dos::findfirst((d / "CALLER?").c_str(), &rec, FA_HIDDEN | FA_SYSTEM), 0) << k.what;
		EXPECT_EQ(rec.ff_attrib, k.attrib) << k.what;
		EXPECT_EQ(dos::findfirst((d / "caller1").c_str(), &rec, 0) == 0, !hidden) << k.what;
		EXPECT_EQ(dos::get_attributes(f.c_str()), k.attrib) << k.what;
		// No action for a missing file is needed, as CALLER1 is there. A hidden or system file is
		// refused for writing, though _open would take it.
		int taken, h = dos::extopen(f.c_str(), OPEN_WRITE | OPEN_APPEND, IF_EXISTS_OPEN, &taken);
		EXPECT_EQ(h >= 0, !hidden) << k.what;
		dos::close(h);
	}
	// A directory is not archived by default: the bit there means it is.
	scratch::Dir d;
	d.mkdir("LOGS");
	d.put(".DBLOCALFILE_ATR_LOGS", std::string(1, '\0'));
	EXPECT_EQ(dos::get_attributes((d / "LOGS").c_str()), FA_DIREC | FA_ARCH);
}

// A write sets the archive bit where a stored attribute lacks it, in the
// form it is stored in; where none is stored, nothing is added.
TEST(Attributes, ArchiveAWriteSetsTheBitInTheFormItIsStoredIn)
{
	struct Case {
		const char *what;
		std::string before = "", after = "";       // user.DOSATTRIB; empty: none
		// 99 stands for no side file because 0 is a real state: an empty side file, meaning the
		// default attributes.
		size_t side_before = 99, side_after = 99;  // the side file's length; 99: none
	} cases[] = {
		{.what = "text", .before = text("0x2"), .after = text("0x22")},
		{.what = "text with NUL, upper-case X", .before = text("0X4", true), .after = text("0X24", true)},
		{.what = "text, archived already", .before = text("0x20"), .after = text("0x20")},
		{.what = "record 5", .before = record(5, 0x11, 0x04), .after = record(5, 0x11, 0x24)},
		{.what = "record, valid bit unset: untouched",
	     .before = record(5, 0x10, 0x04),
	     .after = record(5, 0x10, 0x04)},
		{.what = "side file, not archived", .side_before = 1, .side_after = 0},
		{.what = "side file, archived", .side_before = 0, .side_after = 0},
		{.what = "nothing stored"},
	};
	for (const Case &k : cases) {
		// A directory for each case, so no side file or stored attribute is left over from the one
		// before.
		scratch::Dir d;
		std::string f = d.put("CALLER1", "old");
		std::string side = d / ".DBLOCALFILE_ATR_CALLER1";
		if (!k.before.empty() && !store(f, k.before))
			GTEST_SKIP() << "no user extended attributes on this filesystem";
		// In the "not archived" case the write must shrink this file from one byte to none and
		// leave it in place, since length 1 on a file means the archive bit is off.
		if (k.side_before != 99)
			d.put(".DBLOCALFILE_ATR_CALLER1", std::string(k.side_before, '\1'));
		// Appending one byte is enough to count as a write. The attribute is read after the close,
		// so the test doesn't settle whether the write or the close sets the bit.
		int h = dos::_open(f.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
		ASSERT_GE(h, 0) << k.what;
		EXPECT_EQ(dos::write(h, "x", 1), 1);
		dos::close(h);
		// Roomy enough for every value here: the longest is a record of 16 bytes and a tail of 8.
		// A buffer too small would make getxattr fail, and that would read as nothing stored.
		char v[64];
		ssize_t n = getxattr(f.c_str(), "user.DOSATTRIB", v, sizeof v);
		// Compared byte for byte, so the upper-case X, the trailing NUL and the rest of a record
		// must survive the change. A failed read becomes an empty string, which is what the cases
		// without a stored attribute expect.
		EXPECT_EQ(n < 0 ? std::string() : std::string(v, size_t(n)), k.after) << k.what;
		struct stat st;
		EXPECT_EQ(stat(side.c_str(), &st) == 0 ? size_t(st.st_size) : 99, k.side_after) << k.what;
	}
}

// The toolkit's streams write files too: "w" and "a" mark them as _open does.
TEST(Attributes, ArchiveAStreamThatWritesSetsItToo)
{
	// "w" also cuts the file to nothing on opening, and the stored attribute must outlive that.
	for (const char *mode : {"w", "a"}) {
		scratch::Dir d;
		std::string f = d.put("NOTES.TXT", "old");
		if (!store(f, text("0x2")))
			GTEST_SKIP() << "no user extended attributes on this filesystem";
		dos::FILE *s = dos::fopen(f.c_str(), mode);
		ASSERT_NE(s, nullptr) << mode;
		dos::fputs("x\n", s);
		// Closed before the attribute is read, so text still held in the stream's buffer has
		// reached the file by then.
		EXPECT_EQ(dos::fclose(s), 0);
		char v[64];
		ssize_t n = getxattr(f.c_str(), "user.DOSATTRIB", v, sizeof v);
		// 0x2 with the archive bit 0x20 added gives 0x22, still as text and without a NUL.
		EXPECT_EQ(n < 0 ? std::string() : std::string(v, size_t(n)), text("0x22")) << mode;
	}
}

}  // namespace
