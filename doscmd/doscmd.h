// doscmd.h: the DOS-style command interpreter's module: its line, its redirections, its commands and its output.
//
// doscmd sees the Linux side only through the DOS services of platform/dos.h.
#pragma once

#include <cstddef>

namespace doscmd {

// A command line as DOS keeps it: 127 characters at most, with room to spare
// for a text given on a Linux command line.
const int TEXT_MAX = 256;

// What separates words in a command line.
inline bool blank(char c)
{
	return c == ' ' || c == '\t';
}

// ---- output.cpp: standard output and the messages -------------------------------

// n bytes of s to standard output, unbuffered; the first failure is kept for
// finish_output.
void out(const char *s, size_t n);
// The text s to standard output.
void out(const char *s);
// A DOS message on standard error, with its line end: "message" or
// "message - detail".
void complain(const char *message, const char *detail = nullptr);
// The extended error of the first write to standard output that failed; 0
// when none has.
int output_failure();

// ---- filename.cpp: what DOS reads in a file name ---------------------------------

enum Device { NO_DEVICE, NUL_DEVICE, CON_DEVICE, OTHER_DEVICE };
// Room for a device's name: "CLOCK$" is the longest.
const size_t DEVICE_MAX = 8;

// What the last component of a DOS path names when it is a device, a name no
// Linux file can have for a DOS program: DOS knows a device (PRN, CON, AUX,
// NUL, COM1-COM4, LPT1-LPT3, CLOCK$) by the name before the dot, in any
// directory, with any extension, and with a colon after a bare name ("PRN:").
// The device's name, upper-cased, goes to dev when it is one.
Device device_of(const char *dos_path, char dev[DEVICE_MAX]);
// The path of the file DOS would create for dos_path, into path[size]: the
// directories as written, the last component cut to 8.3 as DOS cuts it
// ("VERYLONGNAME.TEXT" is "VERYLONG.TEX", "ABC." is "ABC"), in its own case,
// never inside a UTF-8 character (the cut falls before it). False for a name
// DOS refuses: empty, wildcards, a leading or second dot, a character no DOS
// name holds (quotes among them).
bool created_path(const char *dos_path, char *path, size_t size);

// ---- redirect.cpp: redirections -------------------------------------------------

struct Redirect {
	char in[TEXT_MAX];   // the file after '<', empty for none
	char out[TEXT_MAX];  // the file after '>' or '>>', empty for none
	bool append;         // '>>'
};

// Moves the redirections out of text into r; what is left is the command as
// written (blanks before a sign stay, as DOS keeps them). False when a sign
// has no file name after it.
bool split_redirections(char *text, Redirect &r);
// Keeps standard input and output as doscmd was started with them, which CON
// names in every command of the line; before any redirection.
void keep_own_handles();
// The redirection of standard input from dos_path, and of standard output
// to it ('>', or '>>' with append): false after the message.
bool open_input(const char *dos_path);
bool open_output(const char *dos_path, bool append);
// Standard output at the end of a command whose result is status: output
// that could not be written is reported ("Insufficient disk space", "Write
// fault") and gives 1, and a file this command's redirection made that
// nothing reached goes again. A reader gone from the pipe after a command
// that is not the line's last is no failure.
int finish_output(int status, bool last);

// ---- line.cpp: the line ---------------------------------------------------------

// Runs a line: its commands joined by '|', each in a process of its own
// whose output feeds the next one's input. The status is the last one's, or
// 1 when one before it failed.
int run_pipeline(char *line);

// ---- commands.cpp: the commands -------------------------------------------------

// Each takes the command's text after its name, exactly as written
// (redirections removed), and returns the exit status.
int echo(const char *tail);
int del(const char *tail);

}  // namespace doscmd
