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
	    {"accepted",
	     {0, false, "telnet:fd:5", "3", "192.0.2.7 port 51234", nullptr},
	     "accepted on COM1 (telnet:fd:5), node 3, from 192.0.2.7 port 51234"},
	    {"refused", {1, false, nullptr, nullptr, nullptr, nullptr}, "refused on COM2 (/dev/ttyS1)"},
	    {"refused", {3, false, "", "", nullptr, nullptr}, "refused on COM4 (/dev/ttyS3)"},
	    {"idle",
	     {0, false, "unix:/run/bbs/n1.sock", "1", "/run/bbs/n1.sock", nullptr},
	     "idle on COM1 (unix:/run/bbs/n1.sock), node 1, from /run/bbs/n1.sock"},
	    {"accepted",
	     {0, true, "fd:5", "2", nullptr, nullptr},
	     "accepted on the local console (/M:1), node 2"},
	    {"refused", {-1, false, nullptr, nullptr, nullptr, nullptr}, "refused on no port (/C:0)"},
	    {"refused", {8, false, nullptr, nullptr, nullptr, nullptr}, "refused on no port (/C:9)"},
	    // The reason of a run that never reached the dialogue, after the rest.
	    {"not started",
	     {0, false, "telnet:fd:0", nullptr, nullptr, "password file /etc/bbs/door.pw: no such file"},
	     "not started on COM1 (telnet:fd:0): password file /etc/bbs/door.pw: no such file"},
	    // A host's value never starts a forged line, nor passes bytes that
	    // are no text: each shows as its escape.
	    {"refused",
	     {0, false, "fd:5\naccepted", "3\r", nullptr, nullptr},
	     "refused on COM1 (fd:5\\x0aaccepted), node 3\\x0d"},
	    {"refused",
	     {0, false, "fd:5", "3\xe2\x80\xa8x", nullptr, "bad \xff\xfe"},
	     "refused on COM1 (fd:5), node 3\\xe2\\x80\\xa8x: bad \\xff\\xfe"},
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
