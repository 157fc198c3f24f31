// audit.cpp: the one line the system log gets for each way a run ends: the outcome, the port, the node, the caller's address, the reason; never the reply.
#include <cstring>

#include "guardix.h"

// Where the run's caller was: "COM1 (telnet:fd:5)", "the local console
// (/M:1)", "no port (/C:0)".
static void port_text(char *where, size_t size, const AuditFacts &f)
{
	if (f.local)
		dos::format(where, size, "the local console (/M:1)");
	else if (f.port < 0 || f.port > 3)
		dos::format(where, size, "no port (/C:%d)", f.port + 1);
	else if (f.line != nullptr && f.line[0] != 0)
		dos::format(where, size, "COM%d (%s)", f.port + 1, f.line);
	else
		dos::format(where, size, "COM%d (/dev/ttyS%d)", f.port + 1, f.port);
}

void audit_line(char *line, size_t size, const char *outcome, const AuditFacts &f)
{
	char where[300];
	port_text(where, sizeof where, f);
	char node[40] = "";
	if (f.node != nullptr && f.node[0] != 0)
		dos::format(node, sizeof node, ", node %s", f.node);
	char from[160] = "";
	if (f.peer != nullptr && f.peer[0] != 0)
		dos::format(from, sizeof from, ", from %s", f.peer);
	char reason[600] = "";
	if (f.reason != nullptr && f.reason[0] != 0)
		dos::format(reason, sizeof reason, ": %s", f.reason);
	// The host's values and the reason's names may hold anything: one rule
	// makes every byte that could start a line, or that is no text, visible.
	char raw[1200];
	dos::format(raw, sizeof raw, "%s on %s%s%s%s", outcome, where, node, from, reason);
	dos::visible(raw, line, int(size));
}

// What the log line remembers between calls.
static struct {
	// The caller's address as first seen: a caller who hangs up at once (a
	// reset, after which the socket has no peer any more) is still named.
	char first_peer[128];
	bool told;  // standard error has heard that the log took no line
} logged;

// The facts of this run as they stand now; the address once the port has
// been used.
static void this_run(AuditFacts &f, char *peer, int peer_size)
{
	char var[] = "DOS_COM1";
	f = {};
	f.port = door.com_port;
	f.local = door.local_mode == 1;
	if (door.com_port >= 0 && door.com_port <= 3) {
		var[7] = char('1' + door.com_port);
		f.line = dos::getenv(var);
	}
	f.node = dos::getenv("PCBNODE");
	if (f.local)
		return;
	if (logged.first_peer[0] == 0 &&
	    dos::com_peer(door.com_port, logged.first_peer, sizeof logged.first_peer) != 0)
		logged.first_peer[0] = 0;
	if (logged.first_peer[0] != 0 &&
	    dos::format(peer, size_t(peer_size), "%s", logged.first_peer) < peer_size)
		f.peer = peer;
}

// Sends the line, and tells standard error once when the log would not
// take it: the sysop's watch (fail2ban among them) misses that outcome.
static void send(const char *line, int severity)
{
	if (dos::audit("guardix", severity, line) >= 0 || logged.told)
		return;
	logged.told = true;
	const char *why = nullptr;
	int n = dos::audit_drops(&why);
	warnx("the system log took no line (%s): %d dropped", why ? why : "?", n);
}

// The line for outcome (with its reason, or null), once: a signal from here
// on ends a run already logged.
static void record(const char *outcome, const char *reason, int severity)
{
	dos::audit_at_signal("guardix", dos::AUDIT_NOTICE, nullptr, nullptr);
	AuditFacts f;
	char peer[128];
	this_run(f, peer, sizeof peer);
	f.reason = reason;
	char line[1024];
	audit_line(line, sizeof line, outcome, f);
	send(line, severity);
}

void record_outcome(const char *outcome)
{
	record(outcome, nullptr, strcmp(outcome, "accepted") == 0 ? dos::AUDIT_INFO : dos::AUDIT_NOTICE);
}

void record_not_started(const char *reason)
{
	record("not started", reason, dos::AUDIT_NOTICE);
}

void arm_signal_line()
{
	AuditFacts f;
	char peer[128];
	this_run(f, peer, sizeof peer);
	// "ended by SIGTERM on COM1 (...)...": the signal's name goes between.
	char line[1024];
	audit_line(line, sizeof line, "", f);
	dos::audit_at_signal("guardix", dos::AUDIT_NOTICE, "ended by ", line);
}
