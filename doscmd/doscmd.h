// doscmd.h: the built-in commands of the DOS-style command interpreter and what they share.
#pragma once

namespace doscmd {

// A command line as DOS keeps it: 127 characters at most, with room to spare
// for a text given on the host's own command line.
const int TEXT_MAX = 256;

// The commands. Each takes the command's text after its name, exactly as
// written (redirections removed), and returns the exit status.
int echo(const char *tail);
int del(const char *tail);

// A DOS message on standard error, with its line end; what is pending on
// standard output goes first.
void complain(const char *message, const char *detail = nullptr);
// Writes what is pending on standard output; the first failure is kept and
// reported when the command ends.
void flush_output();

}  // namespace doscmd
