// test_streams.cpp: DOS text streams on disk: CR LF, Ctrl-Z, the three open modes, what is a file.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>

#include "platform/dos.h"
#include "scratch.h"

namespace {

std::vector<std::string> read_lines(const std::string &path, int limit = 80)
{
	std::vector<std::string> got;
	dos::FILE *f = dos::fopen(path.c_str(), "r");
	if (f == nullptr)
		return {"<no stream>"};
	char buf[256];
	while (dos::fgets(buf, limit, f))
		got.push_back(buf);
	dos::fclose(f);
	return got;
}

TEST(Streams, ReadingDropsCarriageReturnsAndStopsAtCtrlZ)
{
	scratch::Dir d;
	struct Case {
		const char *what;
		std::string disk;
		std::vector<std::string> lines;
	} cases[] = {
		{.what = "CR LF lines", .disk = "one\r\ntwo\r\n", .lines = {"one\n", "two\n"}},
		{.what = "every CR goes", .disk = "a\rb\r\r\nc", .lines = {"ab\n", "c"}},
		{.what = "Ctrl-Z ends the data for good",
	     .disk = std::string("x\ny\x1Az\nw\n"),
	     .lines = {"x\n", "y"}},
		{.what = "Ctrl-Z first", .disk = "\032data\n", .lines = {}},
		{.what = "empty", .disk = "", .lines = {}},
		{.what = "a NUL byte ends the text the caller sees",
	     .disk = std::string("a\0b\n", 4),
	     .lines = {"a"}},
	};
	for (const Case &k : cases)
		EXPECT_EQ(read_lines(d.put("T.TXT", k.disk)), k.lines) << k.what;
	// The limit: n-1 characters, then the rest of the line.
	EXPECT_EQ(read_lines(d.put("L.TXT", "abcdefg\n"), 4), (std::vector<std::string>{"abc", "def", "g\n"}));
}

TEST(Streams, WritingTurnsLineFeedsIntoCrLfAndModesDiffer)
{
	scratch::Dir d;
	std::string p = d.put("OUT.TXT", "old contents\r\n");
	dos::FILE *f = dos::fopen(p.c_str(), "w");
	ASSERT_NE(f, nullptr);
	dos::fclose(f);
	EXPECT_EQ(scratch::slurp(p), "");  // "w" empties even when nothing is written

	f = dos::fopen(p.c_str(), "w");
	dos::fputs("a\nb", f);
	dos::fprintf(f, "%s|%d%%\n", "c\n", 7);
	EXPECT_EQ(dos::fclose(f), 0);
	EXPECT_EQ(scratch::slurp(p), "a\r\nbc\r\n|7%\r\n");

	std::string z = d.put("Z.TXT", "x\x1A");
	f = dos::fopen(z.c_str(), "a");
	dos::fputs("y\n", f);
	dos::fclose(f);
	EXPECT_EQ(scratch::slurp(z), "x\x1Ay\r\n");  // the old Ctrl-Z stays

	f = dos::fopen((d / "new.txt").c_str(), "a");
	ASSERT_NE(f, nullptr);
	dos::fputs(std::string(3000, 'q').append("\n").c_str(), f);
	dos::fclose(f);
	EXPECT_EQ(scratch::slurp(d / "new.txt"), std::string(3000, 'q') + "\r\n");
}

TEST(Streams, OpenFailures)
{
	scratch::Dir d;
	d.mkdir("SUB");
	EXPECT_EQ(dos::fopen((d / "MISSING").c_str(), "r"), nullptr);
	EXPECT_EQ(dos::fopen((d / "SUB").c_str(), "r"), nullptr);
	EXPECT_EQ(dos::fopen((d / "NODIR/NEW").c_str(), "w"), nullptr);
	EXPECT_EQ(dos::fopen((d / "X").c_str(), "rb+"), nullptr);
	dos::FILE *nul = dos::fopen((d / "NUL").c_str(), "w");
	ASSERT_NE(nul, nullptr);
	dos::fputs("gone\n", nul);
	EXPECT_EQ(dos::fclose(nul), 0);
	EXPECT_FALSE(std::filesystem::exists(d / "NUL"));
}

TEST(Streams, CharactersOneByOne)
{
	scratch::Dir d;
	dos::FILE *f = dos::fopen(d.put("C.TXT", std::string("a\r\n\0b\032c", 7)).c_str(), "r");
	ASSERT_NE(f, nullptr);
	std::vector<int> got;
	for (int c; (c = dos::fgetc(f)) != -1;)
		got.push_back(c);
	EXPECT_EQ(got, (std::vector<int>{'a', '\n', 0, 'b'}));
	EXPECT_EQ(dos::fgetc(f), -1);  // the Ctrl-Z ended it for good
	dos::fclose(f);
	f = dos::fopen((d / "W.TXT").c_str(), "w");
	EXPECT_EQ(dos::fgetc(f), -1);
	dos::fclose(f);
}

TEST(Streams, OnlyFilesAndCharacterDevicesAreRead)
{
	scratch::Dir d;
	std::string fifo = d / "PIPE";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
	// In a child with an alarm: an open that waits for a writer would hang
	// the test, and must fail it instead.
	scratch::Child c = scratch::run_child([&] {
		alarm(5);
		if (dos::fopen(fifo.c_str(), "r") != nullptr)
			_exit(2);
		// Nobody reads the FIFO: writing it is not waited for either.
		if (dos::fopen(fifo.c_str(), "w") != nullptr || dos::fopen(fifo.c_str(), "a") != nullptr)
			_exit(3);
		_exit(0);
	});
	EXPECT_EQ(c.status, 0);

	// With a reader there, the FIFO is written.
	int rd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(rd, 0);
	dos::FILE *w = dos::fopen(fifo.c_str(), "w");
	ASSERT_NE(w, nullptr);
	dos::fputs("x\n", w);
	EXPECT_EQ(dos::fclose(w), 0);
	char buf[8] = {};
	EXPECT_EQ(::read(rd, buf, sizeof buf), 3);
	EXPECT_STREQ(buf, "x\r\n");
	::close(rd);

	// A character device is read: /dev/null, as NUL or by its Linux name.
	for (std::string dev : {d / "NUL", std::string("/dev/null")}) {
		dos::FILE *f = dos::fopen(dev.c_str(), "r");
		ASSERT_NE(f, nullptr) << dev;
		char line[80];
		EXPECT_EQ(dos::fgets(line, sizeof line, f), nullptr) << dev;
		dos::fclose(f);
	}
}

}  // namespace

namespace {

long now_ms()
{
	using namespace std::chrono;
	return long(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// A terminal nobody types on, and a device that never ends: each read of
// them ends, as a read error, within a bound of time or of bytes.
TEST(Streams, ReadsThatWouldNeverEndAreReadErrors)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(master, 0);
	ASSERT_EQ(grantpt(master), 0);
	ASSERT_EQ(unlockpt(master), 0);
	struct Case {
		const char *what;
		std::string path;
		int fgets_size;
	} cases[] = {
		{.what = "a silent terminal", .path = ptsname(master), .fgets_size = 80},
		{.what = "/dev/zero, 80 at a time", .path = "/dev/zero", .fgets_size = 80},
		{.what = "/dev/zero, one line as long as it goes", .path = "/dev/zero", .fgets_size = 1 << 20},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		dos::FILE *f = dos::fopen(k.path.c_str(), "r");
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(dos::ferror(f), 0);
		std::vector<char> buf(size_t(k.fgets_size));
		long began = now_ms(), lines = 0;
		while (dos::fgets(buf.data(), k.fgets_size, f) != nullptr)
			lines++;
		EXPECT_NE(dos::ferror(f), 0);
		EXPECT_LE(lines * (k.fgets_size - 1), 4L << 20);
		EXPECT_LT(now_ms() - began, 5000);  // the terminal's second of quiet, and room on a busy machine
		dos::fclose(f);
	}
	::close(master);
}

TEST(Streams, EndOfFileIsNoError)
{
	scratch::Dir d;
	for (std::string path : {d.put("T.TXT", "one\r\n"), std::string("/dev/null")}) {
		dos::FILE *f = dos::fopen(path.c_str(), "r");
		ASSERT_NE(f, nullptr);
		char buf[80];
		while (dos::fgets(buf, sizeof buf, f) != nullptr) {
		}
		EXPECT_EQ(dos::ferror(f), 0) << path;
		dos::fclose(f);
	}
}

}  // namespace
