// audit.cpp: the one line the system log gets for each outcome: the port, the node, the caller's address; never the reply.
#include <cstdio>
#include <cstring>

#include "guardix.h"

// A host's value as it may stand in a log line: control characters (a
// line end that would start a forged line) shown as '?'.
static void clean(char *text)
{
	for (char *c = text; *c; c++)
		if ((unsigned char)*c < 0x20 || *c == 0x7F)
			*c = '?';
}

void audit_line(char *line, size_t size, const char *outcome, const AuditFacts &f)
{
	char where[160];
	if (f.local)
		snprintf(where, sizeof where, "the local console (/M:1)");
	else if (f.port < 0 || f.port > 3)
		snprintf(where, sizeof where, "no port (/C:%d)", f.port + 1);
	else if (f.line != nullptr && f.line[0] != 0)
		snprintf(where, sizeof where, "COM%d (%s)", f.port + 1, f.line);
	else
		snprintf(where, sizeof where, "COM%d (/dev/ttyS%d)", f.port + 1, f.port);
	char node[24] = "";
	if (f.node != nullptr && f.node[0] != 0)
		snprintf(node, sizeof node, ", node %s", f.node);
	char from[160] = "";
	if (f.peer != nullptr && f.peer[0] != 0)
		snprintf(from, sizeof from, ", from %s", f.peer);
	snprintf(line, size, "%s on %s%s%s", outcome, where, node, from);
	clean(line);
}

void record_outcome(const char *outcome)
{
	char var[] = "DOS_COM1";
	AuditFacts f = {};
	f.port = com_port;
	f.local = local_mode == 1;
	if (com_port >= 0 && com_port <= 3) {
		var[7] = char('1' + com_port);
		f.line = dos::getenv(var);
	}
	f.node = dos::getenv("PCBNODE");
	char peer[128];
	if (!f.local && dos::com_peer(com_port, peer, sizeof peer) == 0)
		f.peer = peer;
	char line[512];
	audit_line(line, sizeof line, outcome, f);
	dos::audit("guardix", strcmp(outcome, "accepted") == 0 ? dos::AUDIT_INFO : dos::AUDIT_NOTICE, line);
}
