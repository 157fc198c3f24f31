// error.cpp: the extended error (DOS 59h): what the last failing service left, from errno.
#include <cerrno>
#include <csignal>

#include "platform/dos.h"
#include "platform/files/files.h"

namespace dos {

// What the extended error remembers between calls.
static struct {
	// Set from signal handlers too (a write there), so of a type they may set.
	volatile sig_atomic_t code;  // the last failure's, 0 before any
} last_error;

int extended_error()
{
	return last_error.code;
}

int detail::fail(int code)
{
	last_error.code = code;
	return -1;
}

int detail::write_error(int err)
{
	switch (err) {
	case 0:
	case ENOSPC:
	case EDQUOT:
	case EFBIG:
		return ERROR_DISK_FULL;
	case EPIPE:
		return ERROR_BROKEN_PIPE;
	default:
		return ERROR_WRITE_FAULT;
	}
}

}  // namespace dos
