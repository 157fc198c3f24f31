// test_handover.cpp: the DOS_COMn values of today's hosts: DOOR32.SYS lines, and the sockets tcp: and unix: connect back to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/terminal/terminal.h"
#include "scratch.h"

using namespace std::string_literals;

namespace {

TEST(Handover, Door32LinesNameAHandleForTypes1And2Only)
{
	struct Case {
		const char *line1, *line2;
		int handle;
	} cases[] = {
		{.line1 = "2\n", .line2 = "5\n", .handle = 5},
		{.line1 = "1\n", .line2 = "7", .handle = 7},
		{.line1 = " 2 \t\n", .line2 = "  12 \n", .handle = 12},
		{.line1 = "2\n", .line2 = "65535\n", .handle = 65535},
		{.line1 = "0\n", .line2 = "0\n", .handle = -2},  // local: the console is the caller
		{.line1 = "0\n", .line2 = "5\n", .handle = -2},
		{.line1 = "3\n", .line2 = "5\n", .handle = -1},
		{.line1 = "2x\n", .line2 = "5\n", .handle = -1},
		{.line1 = "\n", .line2 = "5\n", .handle = -1},
		{.line1 = "2\n", .line2 = "\n", .handle = -1},
		// no handle: the console is the caller, as for type 0
		{.line1 = "2\n", .line2 = "-1\n", .handle = -2},
		{.line1 = "1\n", .line2 = " -1 \r\n", .handle = -2},
		{.line1 = "2\n", .line2 = "-2\n", .handle = -1},
		{.line1 = "2\n", .line2 = "-\n", .handle = -1},
		{.line1 = "2\n", .line2 = "5 6\n", .handle = -1},
		{.line1 = "2\n", .line2 = "65536\n", .handle = -1},
		{.line1 = "02\n", .line2 = "0005\n", .handle = 5},
	};
	for (const Case &c : cases)
		EXPECT_EQ(dos::detail::door32_handle(c.line1, c.line2), c.handle) << c.line1 << "|" << c.line2;
}

// A listening socket of the host's, on the loopback or a path.
struct Listener {
	int fd = -1;
	std::string value;  // the DOS_COMn value that names it
	Listener(int family, const std::string &path = "", int backlog = 4)
	{
		fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
		if (family == AF_UNIX) {
			struct sockaddr_un a = {};
			a.sun_family = AF_UNIX;
			snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
			if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, backlog) != 0)
				fd = -1;
			value = "unix:" + path;
			return;
		}
		struct sockaddr_storage a = {};
		socklen_t len = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
		a.ss_family = sa_family_t(family);
		if (family == AF_INET)
			inet_pton(AF_INET, "127.0.0.1", &reinterpret_cast<sockaddr_in *>(&a)->sin_addr);
		else
			inet_pton(AF_INET6, "::1", &reinterpret_cast<sockaddr_in6 *>(&a)->sin6_addr);
		if (bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(fd, backlog) != 0 ||
		    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
			fd = -1;
			return;
		}
		int port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&a)->sin_port
		                                   : reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port);
		value = (family == AF_INET ? "tcp:127.0.0.1:" : "tcp:[::1]:") + std::to_string(port);
	}
	~Listener()
	{
		if (fd >= 0)
			close(fd);
	}
};

struct Handed {
	const char *rest;
	bool telnet;
	int fd;
};
Handed hand_over(const std::string &value)
{
	static char buf[64];
	Handed h = {nullptr, false, -1};
	h.rest = dos::detail::handover(value.c_str(), &h.telnet, &h.fd, buf, sizeof buf);
	return h;
}

// The door's socket reaches the host's listener, whole, close-on-exec, the
// telnet: prefix taken off first.
TEST(Handover, ConnectsBackToTheHostsSocket)
{
	scratch::Dir dir;
	Listener v4(AF_INET), v6(AF_INET6), local(AF_UNIX, dir / "node1.sock");
	ASSERT_GE(v4.fd, 0);
	ASSERT_GE(local.fd, 0);
	for (const Listener *l : {&v4, &v6, &local}) {
		if (l->fd < 0)
			continue;  // no IPv6 loopback here
		for (bool telnet : {false, true}) {
			Handed h = hand_over((telnet ? "telnet:" : "") + l->value);
			EXPECT_EQ(h.rest, nullptr) << l->value;
			EXPECT_EQ(h.telnet, telnet) << l->value;
			ASSERT_GE(h.fd, 0) << l->value;
			EXPECT_TRUE(fcntl(h.fd, F_GETFD) & FD_CLOEXEC) << l->value;
			int host = accept(l->fd, nullptr, nullptr);
			ASSERT_GE(host, 0) << l->value;
			ASSERT_EQ(write(h.fd, "x", 1), 1);
			char c = 0;
			EXPECT_EQ(read(host, &c, 1), 1);
			EXPECT_EQ(c, 'x') << l->value;
			close(host);
			close(h.fd);
		}
	}
}

// A value that names no socket, or one nobody listens on, names no port at
// once, and says why; a value that is not a socket's is left to open.
TEST(Handover, NamesNoPortWhenNoConnectionCanBeMade)
{
	scratch::Dir dir;
	int closed_port;
	{
		Listener gone(AF_INET);
		closed_port = std::stoi(gone.value.substr(gone.value.rfind(':') + 1));
	}
	std::string too_long = "unix:" + std::string(200, 'a');
	const std::string refused[] = {
		"tcp:127.0.0.1:" + std::to_string(closed_port),
		"tcp:127.0.0.1:0",
		"tcp:127.0.0.1:65536",
		"tcp:127.0.0.1:",
		"tcp:localhost:23",  // numeric addresses only
		"tcp:127.0.0.1",
		"tcp:[::1]23",
		"tcp:[::1",
		"unix:",
		"unix:" + (dir / "nobody.sock"),
		too_long,
	};
	for (const std::string &v : refused) {
		long start = dos::detail::now_ms();
		Handed h = hand_over(v);
		EXPECT_EQ(h.rest, nullptr) << v;
		EXPECT_EQ(h.fd, -1) << v;
		EXPECT_STREQ(dos::detail::handover_failure(), "no connection to the host's socket") << v;
		EXPECT_LT(dos::detail::now_ms() - start, 5000) << v;  // not the 10 s of asking again
	}
	for (const char *v : {"/dev/ttyS1", "fd:5", "telnet:fd:5"}) {
		const std::string value = v;  // what handover() gives back points into it
		Handed h = hand_over(value);
		EXPECT_STREQ(h.rest, strncmp(v, "telnet:", 7) == 0 ? v + 7 : v);
		EXPECT_EQ(h.fd, -1) << v;
	}
}

// A local listener whose queue is full refuses at once rather than letting
// the connection wait: the door asks again until the host takes it.
TEST(Handover, AsksAgainWhileALocalListenersQueueIsFull)
{
	scratch::Dir dir;
	Listener local(AF_UNIX, dir / "busy.sock", 0);
	ASSERT_GE(local.fd, 0);
	std::vector<int> queued;
	struct sockaddr_un a = {};
	a.sun_family = AF_UNIX;
	snprintf(a.sun_path, sizeof a.sun_path, "%s", (dir / "busy.sock").c_str());
	for (;;) {
		int c = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
		if (connect(c, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
			ASSERT_EQ(errno, EAGAIN);
			close(c);
			break;
		}
		queued.push_back(c);
	}
	std::thread host([&] {
		usleep(200 * 1000);
		for (size_t i = 0; i <= queued.size(); i++)
			close(accept(local.fd, nullptr, nullptr));
	});
	Handed h = hand_over(local.value);
	host.join();
	EXPECT_GE(h.fd, 0);
	close(h.fd);
	for (int c : queued)
		close(c);
}

// door32: reads the drop file's first two lines; what it cannot use is no
// port, with the reason told.
TEST(Handover, DropFileNamesTheHandle)
{
	scratch::Dir dir;
	struct Case {
		const char *name;
		std::string bytes;
		const char *rest = nullptr, *failure = nullptr;
	} cases[] = {
		{.name = "telnet.sys", .bytes = "2\r\n7\r\n57600\r\n", .rest = "fd:7"},
		{.name = "local.sys",
	     .bytes = "0\r\n0\r\n",
	     .failure = "the DOOR32.SYS says the console is the caller"},
		{.name = "bad.sys",
	     .bytes = "2\r\nfive\r\n",
	     .failure = "the DOOR32.SYS names no comm type 1 or 2 and handle"},
		{.name = "long.sys",
	     .bytes = "2\r\n0000000000000000000000000000000000000005\r\n",
	     .failure = "the DOOR32.SYS names no comm type 1 or 2 and handle"},
		{.name = "one.sys",
	     .bytes = "2\r\n",
	     .failure = "the DOOR32.SYS names no comm type 1 or 2 and handle"},
		// a NUL in a line it uses: the file cannot be read; in a later line it counts for nothing
		{.name = "nul1.sys",
	     .bytes = "2\0"
	              "1\r\n5\r\n"s,
	     .failure = "the DOOR32.SYS cannot be read"},
		{.name = "nul2.sys",
	     .bytes = "2\r\n1\0"
	              "5\r\n"s,
	     .failure = "the DOOR32.SYS cannot be read"},
		{.name = "nul2end.sys", .bytes = "2\r\n5\0\r\n"s, .failure = "the DOOR32.SYS cannot be read"},
		{.name = "nul0.sys", .bytes = "\0\r\n5\r\n"s, .failure = "the DOOR32.SYS cannot be read"},
		{.name = "nul3.sys",
	     .bytes = "2\r\n7\r\n576\0"
	              "00\r\n"s,
	     .rest = "fd:7"},
	};
	for (const Case &c : cases) {
		Handed h = hand_over("door32:" + dir.put(c.name, c.bytes));
		EXPECT_EQ(h.fd, -1) << c.name;
		if (c.rest)
			EXPECT_STREQ(h.rest, c.rest) << c.name;
		else {
			EXPECT_EQ(h.rest, nullptr) << c.name;
			EXPECT_STREQ(dos::detail::handover_failure(), c.failure) << c.name;
		}
	}
	EXPECT_EQ(hand_over("door32:" + (dir / "missing.sys")).rest, nullptr);
	EXPECT_STREQ(dos::detail::handover_failure(), "the DOOR32.SYS cannot be read");
}

}  // namespace
