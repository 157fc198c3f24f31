// test_audit.cpp: the door's system log line: the port, the node and the caller's address, and nothing a host's value could forge.
#include <gtest/gtest.h>

#include "guardix/guardix.h"

namespace {

TEST(Audit, LineTellsPortNodeAndAddressNeverMore)
{
	struct Case {
		const char *outcome;
		AuditFacts facts;
		const char *line;
	} cases[] = {
		{.outcome = "accepted",
	     .facts = {.port = 0,
	               .local = false,
	               .line = "telnet:fd:5",
	               .node = "3",
	               .peer = "192.0.2.7 port 51234",
	               .reason = nullptr},
	     .line = "accepted on COM1 (telnet:fd:5), node 3, from 192.0.2.7 port 51234"},
		{.outcome = "refused",
	     .facts = {.port = 1,
	               .local = false,
	               .line = nullptr,
	               .node = nullptr,
	               .peer = nullptr,
	               .reason = nullptr},
	     .line = "refused on COM2 (/dev/ttyS1)"},
		{.outcome = "refused",
	     .facts = {.port = 3, .local = false, .line = "", .node = "", .peer = nullptr, .reason = nullptr},
	     .line = "refused on COM4 (/dev/ttyS3)"},
		{.outcome = "idle",
	     .facts = {.port = 0,
	               .local = false,
	               .line = "unix:/run/bbs/n1.sock",
	               .node = "1",
	               .peer = "/run/bbs/n1.sock",
	               .reason = nullptr},
	     .line = "idle on COM1 (unix:/run/bbs/n1.sock), node 1, from /run/bbs/n1.sock"},
		{.outcome = "accepted",
	     .facts = {.port = 0, .local = true, .line = "fd:5", .node = "2", .peer = nullptr, .reason = nullptr},
	     .line = "accepted on the local console (/M:1), node 2"},
		{.outcome = "refused",
	     .facts = {.port = -1,
	               .local = false,
	               .line = nullptr,
	               .node = nullptr,
	               .peer = nullptr,
	               .reason = nullptr},
	     .line = "refused on no port (/C:0)"},
		{.outcome = "refused",
	     .facts = {.port = 8,
	               .local = false,
	               .line = nullptr,
	               .node = nullptr,
	               .peer = nullptr,
	               .reason = nullptr},
	     .line = "refused on no port (/C:9)"},
		// The reason of a run that never reached the dialogue, after the rest.
		{.outcome = "not started",
	     .facts = {.port = 0,
	               .local = false,
	               .line = "telnet:fd:0",
	               .node = nullptr,
	               .peer = nullptr,
	               .reason = "password file /etc/bbs/door.pw: no such file"},
	     .line = "not started on COM1 (telnet:fd:0): password file /etc/bbs/door.pw: no such file"},
		// A host's value never starts a forged line, nor passes bytes that
		// are no text: each shows as its escape.
		{.outcome = "refused",
	     .facts = {.port = 0,
	               .local = false,
	               .line = "fd:5\naccepted",
	               .node = "3\r",
	               .peer = nullptr,
	               .reason = nullptr},
	     .line = "refused on COM1 (fd:5\\x0aaccepted), node 3\\x0d"},
		{.outcome = "refused",
	     .facts = {.port = 0,
	               .local = false,
	               .line = "fd:5",
	               .node = "3\xe2\x80\xa8x",
	               .peer = nullptr,
	               .reason = "bad \xff\xfe"},
	     .line = "refused on COM1 (fd:5), node 3\\xe2\\x80\\xa8x: bad \\xff\\xfe"},
	};
	for (const Case &k : cases) {
		char line[512];
		audit_line(line, sizeof line, k.outcome, k.facts);
		EXPECT_STREQ(line, k.line);
	}
	// A line too long for its buffer is cut, still terminated.
	char small[16];
	audit_line(small, sizeof small, "refused", {0, false, "fd:5", nullptr, nullptr, nullptr});
	EXPECT_STREQ(small, "refused on COM1");
}

}  // namespace
