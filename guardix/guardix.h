// guardix.h: the password door's module: its settings, its caller I/O (comio.cpp), its dialogue (guardix.cpp), its password file (password.cpp) and its log line (audit.cpp).
//
// The door keeps the caller on the serial line and the local screen in step:
// whatever goes to the caller goes through com_putc (INT 14h service 1), and
// its local copy to standard output or by console character output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

// ---- comio.cpp: the caller's line, the local screen, the sysop's messages ------

// What the door keeps between calls: its settings, set once by
// parse_options before the first output (zero until then), and its port's
// scratch registers.
struct Door {
	int16_t com_port;    // serial port index, 0 for COM1
	int16_t local_mode;  // 0 online, 1 local; other values send nothing yet read the port
	int16_t debug_mode;  // 1: report the port status instead of reading a reply
	dos::REGS regs;      // scratch image for com_putc and com_getc
	bool opened;         // the port has had its first use: a signal's log line names the caller
};
extern Door door;

// Sends c to the caller (service 1), online only; a time-out loses it.
void com_putc(int16_t c);
// The caller's next character (service 2), in 7 bits; 0 after a time-out.
int16_t com_getc();
// Sends each character of s with com_putc.
void com_puts(const char *s);
// s to the caller (online only), then on standard output.
void say(const char *s);
// n line ends: LF CR to the caller and a line feed on standard output, pair by pair.
void new_lines(int16_t n);
// Nonzero when carrier is present and a character from the caller waits; 0
// in local mode, which reads no status. With debug_mode 1 it reports the
// port status on standard output instead and ends the program with exit code
// 0, first telling on standard error why the port could not be opened.
int16_t port_ready();
// One line on standard output for each bit set in the port status word, bit
// 0 first, then two line ends.
void show_port_status(uint16_t word);
// The door's one way to tell the sysop: "guardix: ", the text fmt gives
// and a line end, on standard error in one write (dos::eprintf). The text is
// cut after 4095 bytes, which no message of the door comes near.
void warnx(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// ---- guardix.cpp: the dialogue --------------------------------------------------

// Sets com_port, local_mode and debug_mode from every argument that begins
// with "/C:", "/M:" or "DEBUG", the password (arguments[1]) included; the
// later of two wins.
void parse_options(int count, char **arguments);
// Takes the password (arguments[1]) off the command line in place, so the
// process list shows "*" in its place and the options after it.
void hide_password(int count, char **arguments);
// The most characters a reply keeps: read_reply(reply, REPLY_LENGTH - 1)
// stores at most REPLY_LENGTH, so a longer password can never be matched.
enum : int16_t { REPLY_LENGTH = 11 };
// Reads the reply from the local keyboard or the caller, whichever types,
// echoing '*' to both; stores at most size + 1 characters and a terminator
// (reply holds size + 2). Blanks are echoed and dropped, ^H erases, Enter
// ends the reply; it waits as long as something can still come. Returns 1
// when the reply ended unfinished because nothing can arrive any more (the
// -1 of kbhit() after the port's first use), REPLY_IDLE when the idle limit
// passed first (dos::idle_over), else 0.
enum : int16_t { REPLY_IDLE = 2 };
int16_t read_reply(char *reply, int16_t size);
// The whole dialogue: the prompt (not in debug mode), the reply (at most
// REPLY_LENGTH characters, reply holds REPLY_LENGTH + 1), its comparison
// with password (a crypt(3) hash when hashed); 0 when they are equal, 1
// when not, REPLY_IDLE when the idle limit ended the reply (no match
// either).
int16_t ask_password(char *reply, const char *password, bool hashed = false);
// Whether reply is the password: equal texts, or, when hashed, a reply
// that crypt(3) turns into that hash. The time it takes tells nothing of
// where a wrong reply differs: every byte of a fixed span is compared, and
// a hash is always computed.
bool reply_matches(const char *reply, const char *password, bool hashed);
// Why no reply read_reply stores can ever equal password: longer than
// REPLY_LENGTH, a blank (dropped), a carriage return (ends the reply) or a
// backspace (erases); the reason into why[size], true. False when one can.
bool unmatchable(const char *password, char *why, size_t size);
// Kept as the door's routine, though nothing calls it: local_mode 1 when
// text holds "Local", else 0; returns it.
int16_t set_local_mode(const char *text);
// Kept as the door's routine, though nothing calls it: reads echoed keys
// into buffer from its start, at most one more than the length of the text
// it holds, stopping after a carriage return (stored); adds no terminator and
// returns the last key.
int16_t read_echo_line(char *buffer);

// ---- password.cpp: the password file -----------------------------------------------

// The longest password the door keeps, as from the command line.
enum : size_t { PASSWORD_MAX = 79 };
// The longest first line the password file may have: room for any hash
// of the methods below.
enum : size_t { SECRET_LINE_MAX = 255 };
// The expected password from the first line of the file name names (a Linux
// or DOS path), its line end (LF or CR LF) taken off, into password[size]
// (SECRET_LINE_MAX + 1): 0, with *hashed set when the line is a crypt(3)
// hash (yescrypt $y$, SHA-512 $6$, SHA-256 $5$, bcrypt $2b$) and *shared
// when others can read the file. A Ctrl-Z ends the data, as in DOS text.
// -1 with a one-line message naming the file (and where it was looked for)
// in message[message_size], and nothing kept, when it is missing, no
// ordinary file (a directory, a FIFO: never waited for), unreadable,
// changeable by someone other than root and the running user
// (dos::read_secret), empty, UTF-16 text, or its first line is empty, holds
// a NUL or a carriage return that ends no line, begins with a UTF-8
// byte-order mark or '#' (a comment), begins with '$' but is no valid hash
// of those methods, is longer than SECRET_LINE_MAX, or is a password no
// reply can match (unmatchable).
int read_password_file(const char *name, char *password, size_t size, char *message, size_t message_size,
                       bool *shared, bool *hashed);

// ---- audit.cpp: the system log's line ------------------------------------------

// What the log line tells of a run: the port index (com_port) and what
// DOS_COMn names (null or empty: the default device), local mode, the node
// text (PCBNODE; null or empty: none), the caller's address on a socket
// (null: none) and why the run ended so (null: no reason).
struct AuditFacts {
	int port;
	bool local;
	const char *line;
	const char *node;
	const char *peer;
	const char *reason;
};
// "OUTCOME on COM1 (fd:5), node 3, from 192.0.2.7 port 51234: REASON" into
// line[size], the parts that are unknown left out; every byte that is no
// printable text (a control character, a line separator, invalid UTF-8)
// shows as \xHH (dos::visible).
void audit_line(char *line, size_t size, const char *outcome, const AuditFacts &f);
// Sends the line for outcome ("accepted", "refused", "idle") of this run to
// the system log (dos::audit, tag guardix), and disarms the signal's line;
// a line the log would not take is told on standard error, once.
void record_outcome(const char *outcome);
// The same for a run that ends before the dialogue (a configuration the
// door refuses): "not started on ...: REASON".
void record_not_started(const char *reason);
// Arms the line a fatal signal sends, "ended by SIGTERM on ...", with the
// facts known now: called at the start, and again once the port is open,
// for the caller's address.
void arm_signal_line();
