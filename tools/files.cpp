// files.cpp: the toolkit's current text stream and the routines that read lines through it.
#include <cstring>

#include "tools/tools.h"

Toolkit toolkit;

void Tell_Where(const char *filename, int16_t streamed, int16_t after_open_line)
{
	char linux_path[256], why[160];
	int found = dos::where(filename, linux_path, sizeof linux_path, why, sizeof why);
	if (found == 0 || (found > 0 && streamed == 1))
		return;
	// Standard output is written out first, so the two lines come in order.
	dos::flush_stdout();
	if (after_open_line == 1 && dos::isatty(dos::STDOUT) && dos::isatty(dos::STDERR))
		dos::eprintf("\n");
	// Names as the configuration or the environment gave them: a line end
	// in one would start a line of its own.
	char name[256 * 4], path[256 * 4];
	dos::visible(filename, name, sizeof name);
	dos::visible(linux_path, path, sizeof path);
	if (linux_path[0] == 0 || strcmp(linux_path, filename) == 0)
		dos::eprintf("%s: %s\n", linux_path[0] ? path : name, why);
	else
		dos::eprintf("%s: looked for %s: %s\n", name, path, why);
}

[[noreturn]] static void not_available(const char *filename)
{
	dos::printf("%c\n\n%s file is not available!\n\n", 7, filename);
	Tell_Where(filename, 1, 0);
	dos::exit(1);
}

void Ropenfile(const char *filename)
{
	toolkit.fPr = dos::fopen(filename, "r");
	if (toolkit.fPr == nullptr)
		not_available(filename);
}

void New_To_Null(char *str)
{
	if (char *lf = strchr(str, '\n'))
		*lf = '\0';
}

void Freadline(char *s)
{
	if (toolkit.fPr == nullptr)
		return;
	// At the end of the stream the buffer keeps what it held: Readfile relies
	// on that to give the last line for a line number past the end.
	if (dos::fgets(s, 80, toolkit.fPr) != nullptr)
		New_To_Null(s);
}

void Fclosefile()
{
	if (toolkit.fPr == nullptr)
		return;
	dos::fclose(toolkit.fPr);
	toolkit.fPr = nullptr;
}

void Readfile(const char *filename, char *s, int16_t linenum)
{
	char buffer[82] = "";
	s[0] = '\0';
	Ropenfile(filename);
	for (int i = 1; i <= linenum; i++)
		Freadline(buffer);
	memcpy(s, buffer, strlen(buffer) + 1);
	Fclosefile();
}

// One piece of a line as fgets gives it: at most 79 characters and the line
// feed, or 80 characters of a line longer than a caller keeps. A NUL byte
// read from the file may stand inside it, so the piece is measured by where
// fgets put its terminator and where its line feed is.
struct Piece {
	char text[81];
	size_t shown;   // what a caller sees of it: up to the line feed or a NUL
	bool line_end;  // the line feed is in it
	bool full;      // 80 characters without a line feed: the line is too long
	bool nul;       // a NUL byte from the file stands before its line feed
};

static bool read_piece(Piece &p)
{
	// Filled with a byte that is neither NUL nor a line feed: what follows
	// fgets's terminator is still that byte, so a line feed found is the
	// file's, and a NUL after the first one is the terminator after a NUL
	// from the file.
	memset(p.text, 1, sizeof p.text);
	if (dos::fgets(p.text, sizeof p.text, toolkit.fPr) == nullptr)
		return false;
	const char *lf = static_cast<const char *>(memchr(p.text, '\n', sizeof p.text));
	size_t first = strlen(p.text);
	p.line_end = lf != nullptr;
	p.full = !p.line_end && p.text[sizeof p.text - 1] == '\0';
	if (lf != nullptr)
		p.nul = first < size_t(lf - p.text);
	else
		p.nul = first < sizeof p.text - 1 && memchr(p.text + first + 1, '\0', sizeof p.text - 1 - first);
	p.shown = p.nul || lf == nullptr ? first : size_t(lf - p.text);
	return true;
}

// A line that holds a NUL byte is no text: cut at the NUL it would name
// another file, so the file is as unreadable as one that cannot be opened.
[[noreturn]] static void holds_nul(const char *filename, int16_t line)
{
	Fclosefile();
	dos::printf("%c\n\n%s file is not available!\n\n", 7, filename);
	dos::flush_stdout();
	dos::eprintf("%s: line %d holds a NUL byte\n", filename, line);
	dos::exit(1);
}

int16_t Readwholeline(const char *filename, char *s, int16_t linenum)
{
	s[0] = '\0';
	Ropenfile(filename);
	int16_t begun = 0;
	bool ended = true;  // the line before has taken its line feed
	bool fits = true;
	bool nul = false;  // the line in s holds a NUL byte in its first 80 characters
	Piece p;
	while (linenum >= 1 && read_piece(p)) {
		// A piece after a full one is more of the same line; otherwise a
		// line begins, and replaces the one before in s.
		if (ended) {
			begun++;
			fits = !p.full;
			// Its first piece is all that is kept, or that tells it is too long.
			nul = p.nul;
			size_t n = p.shown > 79 ? 79 : p.shown;
			memcpy(s, p.text, n);
			s[n] = '\0';
		}
		ended = p.line_end;
		if (begun == linenum && (ended || !fits))
			break;
	}
	// A file that could not be read as far as the line (a silent device,
	// megabytes without it) is as unreadable as one that cannot be opened.
	if (dos::ferror(toolkit.fPr)) {
		Fclosefile();
		not_available(filename);
	}
	if (nul)
		holds_nul(filename, begun);
	Fclosefile();
	return fits ? 1 : 0;
}
