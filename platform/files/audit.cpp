// audit.cpp: the system's log of logins and refusals (syslog(3), authpriv), which DOS does not have.
#include <syslog.h>

#include "platform/dos.h"

namespace dos {

void audit(const char *tag, int severity, const char *text)
{
	// No LOG_NDELAY: the log socket is looked for only now, and where there
	// is none syslog(3) gives up at once, quietly (no LOG_CONS either).
	openlog(tag, LOG_PID, LOG_AUTHPRIV);
	::syslog(severity == AUDIT_NOTICE ? LOG_NOTICE : LOG_INFO, "%s", text);
	closelog();
}

}  // namespace dos
