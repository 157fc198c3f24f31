// test_syslog.cpp: the system log's line as syslog(3) writes it, on a private /dev/log at fixed times, and what a log that cannot take it leaves.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/files/files.h"
#include "scratch.h"

namespace {

// A socket of type at /dev/log, in a mount namespace of this process alone
// whose /dev is an empty tmpfs, so that no log of the machine sees a line
// and none of its own is in the way; -1 when Linux refuses the namespace.
int private_log(int type)
{
	if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
	    mount("none", "/dev", "tmpfs", 0, "mode=0755") != 0)
		return -1;
	if (type == 0)
		return 0;  // no log at all
	int fd = socket(AF_UNIX, type, 0);
	struct sockaddr_un a = {};
	a.sun_family = AF_UNIX;
	strcpy(a.sun_path, "/dev/log");
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
		return -1;
	if (type == SOCK_STREAM && listen(fd, 1) != 0)
		return -1;
	return fd;
}

// What the log received, its process id shown as PID, on one line.
std::string received(std::string got)
{
	std::string pid = "[" + std::to_string(getpid()) + "]";
	for (size_t at; (at = got.find(pid)) != std::string::npos;)
		got.replace(at, pid.size(), "[PID]");
	for (char &c : got)
		if (c == '\0')
			c = '@';  // the stream's terminator, seen
	return got;
}

// The next datagram the log holds, as received shows it; its size in bytes
// into *size.
std::string next_datagram(int fd, size_t *size = nullptr)
{
	char buf[2048];
	ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
	if (size)
		*size = n < 0 ? 0 : size_t(n);
	return n < 0 ? "(none)" : received(std::string(buf, size_t(n)));
}

// The next n datagrams, in order, each after a " | ".
std::string next_datagrams(int fd, int n)
{
	std::string all;
	for (int i = 0; i < n; i++)
		all += " | " + next_datagram(fd);
	return all;
}

// What the probe says where Linux gives it no mount namespace of its own.
const char NO_NAMESPACE[] = "(no private /dev/log)";

// Run by the tests below in a child under libfaketime: the case SYSLOG_CASE
// names, what the log received and what audit returned.
const bool lines_probed = scratch::probe("Syslog.Lines", [] {
	std::string which = getenv("SYSLOG_CASE");
	std::string out;
	if (which == "notice" || which == "info" || which == "long") {
		int log = private_log(SOCK_DGRAM);
		if (log < 0)
			return (void)printf("[probe] %s\n", NO_NAMESPACE);
		std::string text = which == "long" ? std::string(1100, 'x') : "refused on COM1 (fd:5)";
		int r = dos::audit("guardix", which == "info" ? dos::AUDIT_INFO : dos::AUDIT_NOTICE, text.c_str());
		size_t size;
		std::string line = next_datagram(log, &size);
		if (which == "long")
			line = std::to_string(size) + " " + line.substr(0, 40);
		out = std::to_string(r) + " " + line;
	} else if (which == "stream") {
		int log = private_log(SOCK_STREAM);
		if (log < 0)
			return (void)printf("[probe] %s\n", NO_NAMESPACE);
		int r = dos::audit("logscrib", dos::AUDIT_INFO, "noted");
		int peer = accept(log, nullptr, nullptr);
		out = std::to_string(r) + " " + received(scratch::drain(peer));
	} else if (which == "no log" || which == "no listener") {
		int log = private_log(which == "no log" ? 0 : SOCK_DGRAM);
		if (log < 0)
			return (void)printf("[probe] %s\n", NO_NAMESPACE);
		if (log > 0)
			close(log);  // the socket's name stays, with no one behind it
		int r = dos::audit("guardix", dos::AUDIT_NOTICE, "refused");
		const char *why = nullptr;
		out = std::to_string(r) + " drops " + std::to_string(dos::audit_drops(&why));
	} else if (which == "full") {
		int log = private_log(SOCK_DGRAM);
		if (log < 0)
			return (void)printf("[probe] %s\n", NO_NAMESPACE);
		int r = 0, sent = 0;
		while (sent < 100000 && (r = dos::audit("guardix", dos::AUDIT_NOTICE, "refused")) == 0)
			sent++;  // until the log, which reads nothing, has no room
		int after = dos::audit("guardix", dos::AUDIT_NOTICE, "refused");
		const char *why = nullptr;
		int drops = dos::audit_drops(&why);
		out = std::to_string(r) + " " + std::to_string(after) + " drops " + std::to_string(drops) + ": " +
		      (why ? why : "(null)") + (next_datagram(log) == "(none)" ? " nothing" : " lines kept");
	} else if (which == "signal") {
		int log = private_log(SOCK_DGRAM);
		if (log < 0)
			return (void)printf("[probe] %s\n", NO_NAMESPACE);
		dos::detail::arm_audit("guardix", dos::AUDIT_NOTICE, "ended by ", " on COM1 (fd:5)");
		dos::detail::audit_signal(SIGTERM);
		dos::detail::audit_signal(SIGTERM);  // disarmed: nothing more
		out = next_datagrams(log, 2);
		dos::detail::arm_audit("guardix", dos::AUDIT_INFO, "by ", "");
		dos::detail::audit_signal(SIGRTMIN + 2);
		dos::detail::arm_audit("guardix", dos::AUDIT_INFO, "by ", ".");
		dos::detail::audit_signal(99);
		dos::detail::arm_audit("guardix", dos::AUDIT_INFO, "by ", ".");
		dos::detail::arm_audit("guardix", dos::AUDIT_INFO, nullptr, nullptr);  // disarmed
		dos::detail::audit_signal(SIGHUP);
		dos::detail::arm_audit("guardix", dos::AUDIT_INFO, std::string(1100, 'x').c_str(), "");  // too long
		dos::detail::audit_signal(SIGHUP);
		out += next_datagrams(log, 3);
	}
	printf("[probe] %s\n", out.c_str());
});

std::string probe(const std::string &lib, const char *which, const char *epoch, const char *tz)
{
	return scratch::run_probe("Syslog.Lines",
	                          {"LD_PRELOAD=" + lib, "FAKETIME_FMT=%s", std::string("FAKETIME=@") + epoch,
	                           std::string("TZ=") + tz, std::string("SYSLOG_CASE=") + which});
}

// The header as syslog(3) writes it: authpriv's priority with the severity,
// the C locale's month, the day padded with a blank, the local time, the
// tag and the process id; then the text, on a datagram, or on a stream
// with its terminator.
TEST(Syslog, LineAsSyslogWritesIt)
{
	std::string lib = scratch::faketime_lib();
	if (lib.empty() || geteuid() != 0 || probe(lib, "no log", "0", "UTC") == std::string(NO_NAMESPACE) + "\n")
		GTEST_SKIP() << "needs libfaketime and a mount namespace of its own (a private /dev/log)";
	struct Case {
		const char *name, *which, *epoch, *tz, *got;
	} cases[] = {
		{.name = "a refusal",
	     .which = "notice",
	     .epoch = "1709251199",
	     .tz = "UTC",
	     .got = "0 <85>Feb 29 23:59:59 guardix[PID]: refused on COM1 (fd:5)"},
		{.name = "a success, the day padded, local time east of UTC",
	     .which = "info",
	     .epoch = "1709251199",
	     .tz = "Asia/Tokyo",
	     .got = "0 <86>Mar  1 08:59:59 guardix[PID]: refused on COM1 (fd:5)"},
		{.name = "local time west of UTC, before 1970's end",
	     .which = "notice",
	     .epoch = "0",
	     .tz = "America/New_York",
	     .got = "0 <85>Dec 31 19:00:00 guardix[PID]: refused on COM1 (fd:5)"},
		{.name = "the hours and minutes padded with zeros",
	     .which = "notice",
	     .epoch = "1704070805",
	     .tz = "UTC",
	     .got = "0 <85>Jan  1 01:00:05 guardix[PID]: refused on COM1 (fd:5)"},
		{.name = "a stream log",
	     .which = "stream",
	     .epoch = "1709251199",
	     .tz = "UTC",
	     .got = "0 <86>Feb 29 23:59:59 logscrib[PID]: noted@"},
		{.name = "a line cut to one datagram",
	     .which = "long",
	     .epoch = "1709251199",
	     .tz = "UTC",
	     .got = "0 1023 <85>Feb 29 23:59:59 guardix[PID]: xxxxxx"},
	};
	for (const Case &k : cases)
		EXPECT_EQ(probe(lib, k.which, k.epoch, k.tz), std::string(k.got) + "\n") << k.name;
}

// No log listening is no drop; a log without room is one, told with why,
// and audit never waits for it.
TEST(Syslog, ALogThatCannotTakeTheLine)
{
	std::string lib = scratch::faketime_lib();
	if (lib.empty() || geteuid() != 0 || probe(lib, "no log", "0", "UTC") == std::string(NO_NAMESPACE) + "\n")
		GTEST_SKIP() << "needs libfaketime and a mount namespace of its own (a private /dev/log)";
	struct Case {
		const char *name, *which, *got;
	} cases[] = {
		{.name = "no /dev/log", .which = "no log", .got = "1 drops 0"},
		{.name = "no one behind it", .which = "no listener", .got = "1 drops 0"},
		{.name = "a log with no room",
	     .which = "full",
	     .got = "-1 -1 drops 2: Resource temporarily unavailable lines kept"},
	};
	for (const Case &k : cases)
		EXPECT_EQ(probe(lib, k.which, "1709251199", "UTC"), std::string(k.got) + "\n") << k.name;
}

// The line a fatal signal sends: armed before, sent once with the signal's
// name, then disarmed; a null line or one too long arms nothing.
TEST(Syslog, TheSignalsLineIsSentOnce)
{
	std::string lib = scratch::faketime_lib();
	if (lib.empty() || geteuid() != 0 || probe(lib, "no log", "0", "UTC") == std::string(NO_NAMESPACE) + "\n")
		GTEST_SKIP() << "needs libfaketime and a mount namespace of its own (a private /dev/log)";
	EXPECT_EQ(
		probe(lib, "signal", "1709251199", "UTC"),
		" | <85>Feb 29 23:59:59 guardix[PID]: ended by SIGTERM on COM1 (fd:5) | (none) | "
		"<86>Feb 29 23:59:59 guardix[PID]: by SIGRTMIN+2 | <86>Feb 29 23:59:59 guardix[PID]: by signal 99. | "
		"(none)\n");
}

}  // namespace
