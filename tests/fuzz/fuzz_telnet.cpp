// fuzz_telnet.cpp: the telnet decoder of a telnet: port on arbitrary line bytes, cut anywhere, taken one data byte at a time, and on data wrapped in commands.
//
// Input: one byte giving the count of cuts (0 to 7), that many cut
// positions, then the bytes. As line bytes, they must decode the same in
// one read as cut at the positions, and as the door takes them (one data
// byte per read, whatever the line held at the time: the bytes up to a cut),
// never into more bytes than came in, never into a NUL, and never write
// past the room given. As the caller's
// data, encoded as a client sends it (0xFF doubled, CR NUL for a CR) with
// a command, a negotiation or a subnegotiation at each cut, they must come
// back exactly, NULs aside.
#include <algorithm>

#include "platform/terminal/codes.h"
#include "tests/fuzz/fuzz.h"

using dos::detail::Telnet;

static std::string decode(const std::string &in, const std::vector<size_t> &cuts)
{
	Telnet t = {};
	std::string got;
	size_t at = 0;
	std::vector<size_t> ends = cuts;
	ends.push_back(in.size());
	for (size_t end : ends) {
		end = std::min(std::max(end, at), in.size());
		size_t n = end - at;
		// Exactly the room promised, so a write past it is caught.
		uint8_t *src = static_cast<uint8_t *>(malloc(n ? n : 1));
		uint8_t *out = static_cast<uint8_t *>(malloc(n ? n : 1));
		memcpy(src, in.data() + at, n);
		size_t k = dos::detail::telnet_decode(t, src, n, out);
		FUZZ_CHECK(k <= n, "%zu bytes out of %zu", k, n);
		got.append(reinterpret_cast<char *>(out), k);
		free(src);
		free(out);
		at = end;
	}
	return got;
}

// The door's reads: one data byte at a time, out of what the line holds so
// far (up to the next cut), never taking a byte past it but a CR's pair.
static std::string one_at_a_time(const std::string &in, const std::vector<size_t> &cuts)
{
	Telnet t = {};
	std::string got;
	size_t at = 0;
	std::vector<size_t> ends = cuts;
	ends.push_back(in.size());
	for (size_t end : ends) {
		end = std::min(std::max(end, at), in.size());
		while (at < end) {
			uint8_t c = 0;
			bool data = false;
			size_t used = dos::detail::telnet_next(t, reinterpret_cast<const uint8_t *>(in.data()) + at,
			                                       end - at, &c, &data);
			FUZZ_CHECK(used >= 1 && used <= end - at, "%zu bytes used of %zu", used, end - at);
			at += used;
			if (data)
				got += char(c);
		}
	}
	return got;
}

// What a client may put between two data bytes, chosen by pick.
static std::string command(size_t pick)
{
	static const std::string forms[] = {
		std::string("\xff\xf1", 2),                              // NOP
		std::string("\xff\xfb\x01", 3),                          // WILL ECHO
		std::string("\xff\xfd\x03", 3),                          // DO SGA
		std::string("\xff\xfa\x1f\x00\x50\x00\x0d\xff\xf0", 9),  // NAWS 80x13
		std::string("\xff\xfa\x1f\xff\xff\x00\x08\xff\xf0", 9),  // NAWS 255x8
		std::string("\xff\xf0", 2),                              // a lone SE
		std::string("\xff\xf2", 2),                              // a Synch's IAC DM, read in line
		std::string("\xff\xf4\xff\xf2", 4),                      // an interrupt and its Synch
	};
	return forms[pick % (sizeof forms / sizeof forms[0])];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz::Input in(data, size);
	int count = in.byte() % 8;
	std::vector<size_t> cuts;
	for (int i = 0; i < count; i++)
		cuts.push_back(in.byte());
	std::sort(cuts.begin(), cuts.end());
	std::string line(reinterpret_cast<const char *>(in.rest()), in.left());

	std::string whole = decode(line, {});
	FUZZ_CHECK(whole == decode(line, cuts), "the line cut in %d places decodes otherwise", count);
	FUZZ_CHECK(whole == one_at_a_time(line, cuts), "the line taken a byte at a time decodes otherwise");
	FUZZ_CHECK(whole.find('\0') == std::string::npos, "a NUL reached the caller's data");

	// The same bytes as the caller's data, through a client.
	std::string want, wire;
	size_t next_cut = 0;
	for (size_t i = 0; i < line.size(); i++) {
		while (next_cut < cuts.size() && cuts[next_cut] <= i)
			wire += command(cuts[next_cut++] + i);
		uint8_t c = uint8_t(line[i]);
		if (c == 0)
			continue;  // no NUL is the caller's
		want += char(c);
		uint8_t out[2];
		wire.append(reinterpret_cast<char *>(out), dos::detail::telnet_encode(c, out));
		if (c == '\r')
			wire += '\0';
	}
	while (next_cut < cuts.size())
		wire += command(cuts[next_cut++]);
	std::string got = decode(wire, cuts);
	FUZZ_CHECK(got == want, "data through a client: %zu bytes back, %zu sent", got.size(), want.size());
	FUZZ_CHECK(one_at_a_time(wire, cuts) == want,
	           "data through a client, a byte at a time, comes back otherwise");
	return 0;
}
