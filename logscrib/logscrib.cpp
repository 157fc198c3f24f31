// logscrib.cpp: the note writer's steps: the node number, the flags, the entry and the append to the caller log.
#include <cstring>

#include "logscrib.h"
#include "platform/dos.h"
#include "tools/tools.h"

Note note;
const char line[65] = "**************************************************************\r\n";
const char space[65] = "                                                                ";
static_assert(sizeof line - 1 == sizeof(caller_struct) && sizeof space - 1 == 64);

[[noreturn]] static void refuse(const char *what)
{
	dos::printf("%s\n", what);
	dos::exit(1);
}

void copy_env(const char *name, char *buf, size_t size, const char *too_long)
{
	const char *v = dos::getenv(name);
	if (v == nullptr)
		v = "";
	if (strlen(v) >= size)
		refuse(too_long);
	memcpy(buf, v, strlen(v) + 1);
}

// The value after "/NODE:" as the decimal conversion reads it; out of range
// of a 4-character node number text it is refused rather than wrapped.
static int16_t node_number(const char *s)
{
	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	bool neg = false;
	if (*s == '+' || *s == '-')
		neg = (*s++ == '-');
	long v = 0;
	for (; *s >= '0' && *s <= '9'; s++)
		if ((v = v * 10 + (*s - '0')) > 9999)
			break;
	if (neg)
		v = -v;
	if (v > 9999 || v < -999)
		refuse("Node number in PCB is longer than 4 characters");
	return int16_t(v);
}

// node in decimal, as the C library's %d writes it, into out[NODE_MAX + 1]:
// a minus sign when negative, no leading zeros. node_number keeps it to
// -999 to 9999, which fits.
static void decimal(int16_t node, char *out)
{
	char digits[5];
	size_t n = 0;
	unsigned v = unsigned(node < 0 ? -node : node);
	do
		digits[n++] = char('0' + v % 10);
	while ((v /= 10) != 0);
	size_t k = 0;
	if (node < 0)
		out[k++] = '-';
	while (n > 0)
		out[k++] = digits[--n];
	out[k] = '\0';
}

const char *getnode()
{
	char pcbstr[VALUE_MAX + 1];
	copy_env("PCB", pcbstr, sizeof pcbstr, "PCB is longer than 84 characters");
	note.retval[0] = '\0';
	if (const char *opt = strstr(pcbstr, "/NODE:")) {
		int16_t node = node_number(opt + 6);
		decimal(node, note.retval);
	} else {
		copy_env("PCBNODE", note.retval, sizeof note.retval, "PCBNODE is longer than 4 characters");
	}
	return note.retval;
}

static bool is_flag(const char *a)
{
	return strcmp(a, "/B") == 0 || strcmp(a, "/E") == 0 || strcmp(a, "/T") == 0;
}

void parse_args(int argcnt, char **args)
{
	note.bflg = 0;
	note.eflg = 0;
	for (int i = 1; i < argcnt; i++) {
		if (strcmp(args[i], "/B") == 0)
			note.bflg = 1;
		if (strcmp(args[i], "/E") == 0)
			note.eflg = 1;
		if (strcmp(args[i], "/T") == 0)
			note.tflg = 1;
	}
}

void set_date_time()
{
	char buffer[14];
	Get_Date(buffer, '-');
	memcpy(note.comment.date, buffer, 8);
	note.comment.date[8] = ' ';
	Get_Time(buffer, ':');
	note.comment.time[0] = '(';
	memcpy(note.comment.time + 1, buffer, 5);
	memcpy(note.comment.time + 6, ")  ", 3);
	note.comment.eol[0] = '\r';
	note.comment.eol[1] = '\n';
}

void append_text(char *buf, size_t size, const char *text)
{
	size_t n = strlen(buf);
	size_t room = size - 1 - n;
	size_t len = strlen(text);
	if (len > room)
		len = room;
	memcpy(buf + n, text, len);
	buf[n + len] = '\0';
}

void process_args(int argcnt, char **args)
{
	// Only the first 56 characters ever reach the entry; words past the
	// buffer's end are dropped, and the fill still leaves more than 56.
	char buffer[200] = "";
	for (int i = 1; i < argcnt; i++) {
		if (is_flag(args[i]))
			continue;
		append_text(buffer, sizeof buffer - 64, args[i]);
		append_text(buffer, sizeof buffer - 64, " ");
	}
	append_text(buffer, sizeof buffer, space);
	char *rec = reinterpret_cast<char *>(&note.comment);
	if (note.tflg == 1) {
		memcpy(rec, space, 6);
		memcpy(rec + 6, buffer, 56);
	} else {
		memcpy(note.comment.comment, buffer, sizeof note.comment.comment);
	}
}

[[noreturn]] static void write_failed(const char *caller, int code)
{
	dos::printf("\nError attempting to write %s\a\n", caller);
	dos::exit(code);
}

void open_wfile(const char *caller)
{
	dos::ffblk f;
	if (dos::findfirst(caller, &f, 0) != 0) {
		dos::printf("caller file does not exist!");
		Tell_Where(caller, 0, 1);  // "caller file does not exist!" has no line end
		dos::exit(1);
	}
	// Every write lands at the end as the log stands at that moment, so a
	// writer that knows no share locks (a shell's >>) loses nothing.
	note.fd = int16_t(dos::_open(caller, dos::OPEN_WRITE | dos::SHARE_DENY_WRITE | dos::OPEN_APPEND));
	if (note.fd == -1)
		write_failed(caller, 1);
	// Without a lease nothing stops another program's writer from writing
	// over the note: the sysop must hear of it, where standard output is the
	// caller's.
	if (int why = dos::unguarded())
		dos::eprintf("%s: written without the neighbours' protection: %s\n", caller,
		             why == dos::UNGUARDED_NOT_OWNER ? "not the log's owner, and no CAP_LEASE"
		                                             : "the filesystem grants no leases");

	// Separators and entry go out in one append, so a reader never sees half
	// of them; an append that fails or falls short is cut back off the log
	// unless someone appended after it.
	char out[3 * sizeof(caller_struct)];
	unsigned n = 0;
	if (note.bflg == 1) {
		memcpy(out + n, line, 64);
		n += 64;
	}
	memcpy(out + n, &note.comment, 64);
	n += 64;
	if (note.eflg == 1) {
		memcpy(out + n, line, 64);
		n += 64;
	}
	if (dos::append(note.fd, out, n) != int(n)) {
		dos::close(note.fd);
		write_failed(caller, 255);
	}
	if (dos::close(note.fd) != 0)
		dos::exit(255);
}
