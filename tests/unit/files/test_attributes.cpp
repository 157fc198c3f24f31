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
std::string record(unsigned version, uint32_t valid, uint32_t attrib, size_t tail = 8,
                   unsigned again = 0)
{
	auto le = [](uint32_t v, int n) {
		std::string s;
		for (int i = 0; i < n; i++)
			s += char((v >> (8 * i)) & 0xFF);
		return s;
	};
	return std::string(2, '\0') + le(version, 2) + le(again ? again : version, 2) + std::string(2, '\0') +
	       le(valid, 4) + le(attrib, 4) + std::string(tail, '\0');
}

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
		int64_t want;  // NONE: no attribute in it
	} cases[] = {
		{"text", text("0x22"), 0x22},
		{"text with a trailing NUL", text("0x24", true), 0x24},
		{"text, upper-case X", text("0X21"), 0x21},
		{"text, leading zeros", text("0x0000000020"), 0x20},
		{"text, widest", text("0xffffffff"), 0xFFFFFFFF},
		{"text, too wide", text("0x100000000"), NONE},
		{"text, no digits", text("0x"), NONE},
		{"text, no digits but a NUL", text("0x", true), NONE},
		{"text, not hex", text("0x2g"), NONE},
		{"text, two NULs", text("0x22", true) + '\0', NONE},
		{"text, a blank after it", text("0x22 "), NONE},
		{"decimal", text("34"), NONE},
		{"empty", "", NONE},
		{"record, version 3", record(3, 0x1, 0x21, 40), 0x21},
		{"record, version 4", record(4, 0x1, 0x22, 48), 0x22},
		{"record, version 5", record(5, 0x11, 0x24), 0x24},
		{"record, whole attribute word", record(5, 0x1, 0x00012021), 0x00012021},
		{"record, just the attribute", record(5, 0x1, 0x02, 0), 0x02},
		{"record, valid bit unset", record(5, 0x10, 0x22), NONE},
		{"record, version 3, valid bit unset", record(3, 0x0, 0x01, 40), NONE},
		{"record, version 2", record(2, 0x1, 0x22), NONE},
		{"record, version 6", record(6, 0x1, 0x22), NONE},
		{"record, versions differ", record(5, 0x1, 0x22, 8, 4), NONE},
		{"record, cut inside the attribute", record(5, 0x1, 0x22, 0).substr(0, 15), NONE},
		{"record after a hex text", "0x22" + record(5, 0x1, 0x22), NONE},
		{"text longer than any form", "0x" + std::string(300, '0') + "2", NONE},
		{"record longer than any form", record(5, 0x1, 0x22, 300), NONE},
	};
	for (const Case &k : cases) {
		// Exactly the value's bytes, so a read past them is caught.
		std::vector<unsigned char> v(k.value.begin(), k.value.end());
		uint32_t a = 0xDEADBEEF;
		bool ok = detail::decode_dosattrib(v.data(), v.size(), a);
		EXPECT_EQ(ok ? int64_t(a) : NONE, k.want) << k.what;
	}
}

// One fixture of each form and bit, with what every reader must see.
struct Stored {
	const char *what;
	std::string value;
	uint8_t attrib;  // as the directory search reports it
};
const Stored STORED[] = {
	{"hidden, text", text("0x22"), FA_HIDDEN | FA_ARCH},
	{"system, text with NUL", text("0x4", true), FA_SYSTEM},
	{"read-only, text", text("0x21"), FA_RDONLY | FA_ARCH},
	{"read-only, text with NUL", text("0x1", true), FA_RDONLY},
	{"archive only, text", text("0x20"), FA_ARCH},
	{"hidden, record 3", record(3, 0x1, 0x02, 40), FA_HIDDEN},
	{"system, record 4", record(4, 0x1, 0x24, 48), FA_SYSTEM | FA_ARCH},
	{"read-only, record 5", record(5, 0x11, 0x21), FA_RDONLY | FA_ARCH},
	{"archive only, record 5", record(5, 0x11, 0x20), FA_ARCH},
	{"read-only, valid bit unset: ordinary", record(5, 0x10, 0x01), FA_ARCH},
	{"hidden, valid bit unset: ordinary", record(3, 0x0, 0x02, 40), FA_ARCH},
	{"no known form: ordinary", text("hidden"), FA_ARCH},
	{"directory and label bits stay off", text("0x18"), 0},
};

bool store(const std::string &path, const std::string &value)
{
	return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

TEST(Attributes, SearchAndOpensSeeTheSameAttributes)
{
	scratch::Dir d;
	for (const Stored &k : STORED) {
		std::string f = d.put("CALLER1", "old");
		if (!store(f, k.value))
			GTEST_SKIP() << "no user extended attributes on this filesystem";
		bool hidden = k.attrib & (FA_HIDDEN | FA_SYSTEM), ro = k.attrib & FA_RDONLY;
		ffblk rec;
		ASSERT_EQ(dos::findfirst((d / "*.*").c_str(), &rec, FA_HIDDEN | FA_SYSTEM), 0) << k.what;
		EXPECT_EQ(rec.ff_attrib, k.attrib) << k.what;
		EXPECT_EQ(dos::findfirst((d / "CALLER?").c_str(), &rec, 0) == 0, !hidden) << k.what;
		EXPECT_EQ(dos::findfirst((d / "caller1").c_str(), &rec, 0) == 0, !hidden) << k.what;
		// Read-only by the attribute alone: the write bits are still on.
		int h = dos::_open(f.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
		EXPECT_EQ(h >= 0, !ro) << k.what;
		dos::close(h);
		h = dos::_open(f.c_str(), OPEN_READ | SHARE_DENY_NONE);
		EXPECT_GE(h, 0) << k.what;
		dos::close(h);
		dos::FILE *s = dos::fopen(f.c_str(), "a");
		EXPECT_EQ(s != nullptr, !ro) << k.what;
		dos::fclose(s);
		EXPECT_EQ(dos::fopen(f.c_str(), "w") != nullptr, !ro) << k.what;
		dos::detail::close_all_streams();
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
	EXPECT_EQ(detail::entry_attrib(f.c_str(), ".caller", st), FA_HIDDEN | FA_ARCH);
}

// DOSBox-X's side file: its length is the bits (1 archive differs from the
// default, 2 hidden, 4 system), read wherever attributes are read.
TEST(Attributes, SideFileSearchAttributesAndDeleteSeeWhatDosBoxKeeps)
{
	struct Case {
		const char *what;
		size_t length;
		uint8_t attrib;
	} cases[] = {
		{"default", 0, FA_ARCH},
		{"not archived", 1, 0},
		{"hidden", 2, FA_HIDDEN | FA_ARCH},
		{"system, not archived", 5, FA_SYSTEM},
		{"no known length: ordinary", 9, FA_ARCH},
	};
	for (const Case &k : cases) {
		scratch::Dir d;
		std::string f = d.put("CALLER1", "old");
		d.put(".DBLOCALFILE_ATR_CALLER1", std::string(k.length, '\0'));
		bool hidden = k.attrib & (FA_HIDDEN | FA_SYSTEM);
		ffblk rec;
		ASSERT_EQ(dos::findfirst((d / "CALLER?").c_str(), &rec, FA_HIDDEN | FA_SYSTEM), 0) << k.what;
		EXPECT_EQ(rec.ff_attrib, k.attrib) << k.what;
		EXPECT_EQ(dos::findfirst((d / "caller1").c_str(), &rec, 0) == 0, !hidden) << k.what;
		EXPECT_EQ(dos::get_attributes(f.c_str()), k.attrib) << k.what;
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
		std::string before, after;  // user.DOSATTRIB; empty: none
		size_t side_before, side_after;  // the side file's length; 99: none
	} cases[] = {
		{"text", text("0x2"), text("0x22"), 99, 99},
		{"text with NUL, upper-case X", text("0X4", true), text("0X24", true), 99, 99},
		{"text, archived already", text("0x20"), text("0x20"), 99, 99},
		{"record 5", record(5, 0x11, 0x04), record(5, 0x11, 0x24), 99, 99},
		{"record, valid bit unset: untouched", record(5, 0x10, 0x04), record(5, 0x10, 0x04), 99, 99},
		{"side file, not archived", "", "", 1, 0},
		{"side file, archived", "", "", 0, 0},
		{"nothing stored", "", "", 99, 99},
	};
	for (const Case &k : cases) {
		scratch::Dir d;
		std::string f = d.put("CALLER1", "old");
		std::string side = d / ".DBLOCALFILE_ATR_CALLER1";
		if (!k.before.empty() && !store(f, k.before))
			GTEST_SKIP() << "no user extended attributes on this filesystem";
		if (k.side_before != 99)
			d.put(".DBLOCALFILE_ATR_CALLER1", std::string(k.side_before, '\1'));
		int h = dos::_open(f.c_str(), OPEN_WRITE | SHARE_DENY_WRITE | OPEN_APPEND);
		ASSERT_GE(h, 0) << k.what;
		EXPECT_EQ(dos::write(h, "x", 1), 1);
		dos::close(h);
		char v[64];
		ssize_t n = getxattr(f.c_str(), "user.DOSATTRIB", v, sizeof v);
		EXPECT_EQ(n < 0 ? std::string() : std::string(v, size_t(n)), k.after) << k.what;
		struct stat st;
		EXPECT_EQ(stat(side.c_str(), &st) == 0 ? size_t(st.st_size) : 99, k.side_after) << k.what;
	}
}

// The toolkit's streams write files too: "w" and "a" mark them as _open does.
TEST(Attributes, ArchiveAStreamThatWritesSetsItToo)
{
	for (const char *mode : {"w", "a"}) {
		scratch::Dir d;
		std::string f = d.put("NOTES.TXT", "old");
		if (!store(f, text("0x2")))
			GTEST_SKIP() << "no user extended attributes on this filesystem";
		dos::FILE *s = dos::fopen(f.c_str(), mode);
		ASSERT_NE(s, nullptr) << mode;
		dos::fputs("x\n", s);
		EXPECT_EQ(dos::fclose(s), 0);
		char v[64];
		ssize_t n = getxattr(f.c_str(), "user.DOSATTRIB", v, sizeof v);
		EXPECT_EQ(n < 0 ? std::string() : std::string(v, size_t(n)), text("0x22")) << mode;
	}
}

}  // namespace
