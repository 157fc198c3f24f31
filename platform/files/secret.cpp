// secret.cpp: who may read a file that keeps a secret, which DOS, having no owners, cannot tell.
#include <climits>
#include <sys/stat.h>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

int secret_file(const char *path)
{
	char linux_path[PATH_MAX];
	if (detail::resolve_path(path, linux_path, sizeof linux_path) != detail::RESOLVE_FOUND)
		return -1;
	struct stat st;
	if (::stat(linux_path, &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	return (st.st_mode & S_IROTH) ? SECRET_SHARED : SECRET_PRIVATE;
}

}  // namespace dos
