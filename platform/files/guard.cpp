// guard.cpp: what a door that keeps a secret needs beyond DOS: who may read the file that holds it, and the system's log of refusals.
#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <syslog.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

int secret_file(const char *path)
{
	char host[PATH_MAX];
	if (detail::resolve_path(path, host, sizeof host) != detail::RESOLVE_FOUND)
		return -1;
	struct stat st;
	if (::stat(host, &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	return (st.st_mode & S_IROTH) ? SECRET_SHARED : SECRET_PRIVATE;
}

void audit(const char *tag, int severity, const char *text)
{
	// No LOG_NDELAY: the log socket is looked for only now, and where there
	// is none syslog(3) gives up at once, quietly (no LOG_CONS either).
	openlog(tag, LOG_PID, LOG_AUTHPRIV);
	::syslog(severity == AUDIT_NOTICE ? LOG_NOTICE : LOG_INFO, "%s", text);
	closelog();
}

}  // namespace dos
