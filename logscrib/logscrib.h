// logscrib.h: the note writer's module: its entry record, its run state and its steps, in the order main takes them.
#pragma once

#include <cstddef>
#include <cstdint>

// One caller-log line as it lies on disk: no terminators, nothing between.
// The record and its note field share the name `comment`.
struct caller_struct {
	char date[9];      // MM-DD-YY and a blank
	char time[9];      // (hh:mm) and two blanks
	char comment[44];  // the note text
	char eol[2];       // CR LF
};
static_assert(sizeof(caller_struct) == 64, "a caller-log line is 64 bytes");

// The host's values are read into buffers of 84 characters; the node number
// text is at most 4. A value that does not fit is refused, never cut: a cut
// value could name another node's log.
enum { VALUE_MAX = 84, NODE_MAX = 4 };

// What the note writer keeps for its one run: the flags, the log's handle
// and the entry being built.
struct Note {
	// The run's flags, set by parse_args: separator before (/B), after (/E),
	// text-only layout (/T). Zero at start.
	int16_t bflg, eflg, tflg;
	int16_t fd;                 // handle of the open caller log
	caller_struct comment;      // the entry being built
	char retval[NODE_MAX + 1];  // getnode's node number text, kept past the call
};
extern Note note;
// The separator line, as long as an entry (62 asterisks, CR LF).
extern const char line[65];
// The blank fill after the words, and the indent of a text-only entry (64 blanks).
extern const char space[65];

// The value of environment variable name into buf[size], empty when unset;
// a value of size characters or more ends the program with the one-line
// message too_long and exit code 1.
void copy_env(const char *name, char *buf, size_t size, const char *too_long);
// Appends text to the terminated contents of buf[size], as much as fits.
void append_text(char *buf, size_t size, const char *text);

// The node number text: the number after "/NODE:" in PCB as the decimal
// conversion reads it, else PCBNODE as it stands, else empty. Ends the
// program (exit code 1, one line) when PCB or PCBNODE is too long to keep or
// the number lies outside -999 to 9999.
const char *getnode();
// Sets note.bflg, note.eflg and note.tflg from the flags among the arguments (whole, upper case).
void parse_args(int argcnt, char **args);
// Stamps date, time and CR LF into note.comment from the local clock.
void set_date_time();
// Fills note.comment's note text from the arguments that are not flags, joined
// with one blank and cut to 44 characters (56 and a six-blank indent with /T).
void process_args(int argcnt, char **args);
// Appends the separators the flags ask for and the entry to the log caller
// names, in one append. Ends the program: exit code 1 with "caller file does
// not exist!" (and the toolkit's Tell_Where line) when there is no such ordinary file, 1 with the write error when
// it cannot be opened for writing, 255 with the write error when the append
// fails (what went out is cut back off), 255 when the close fails; returns
// after a complete append.
void open_wfile(const char *caller);
