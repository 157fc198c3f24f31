// files.cpp: the toolkit's current text stream and the routines that read lines through it.
#include <cstring>

#include "tools/tools.h"

dos::FILE *fPr = nullptr;

void Ropenfile(const char *filename)
{
	fPr = dos::fopen(filename, "r");
	if (fPr == nullptr) {
		dos::printf("%c\n\n%s file is not available!\n\n", 7, filename);
		dos::exit(1);
	}
}

void New_To_Null(char *str)
{
	if (char *lf = strchr(str, '\n'))
		*lf = '\0';
}

void Freadline(char *s)
{
	if (fPr == nullptr)
		return;
	// At the end of the stream the buffer keeps what it held: Readfile relies
	// on that to give the last line for a line number past the end.
	if (dos::fgets(s, 80, fPr) != nullptr)
		New_To_Null(s);
}

void Fclosefile()
{
	if (fPr == nullptr)
		return;
	dos::fclose(fPr);
	fPr = nullptr;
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

int16_t Readwholeline(const char *filename, char *s, int16_t linenum)
{
	s[0] = '\0';
	Ropenfile(filename);
	int16_t begun = 0;
	bool ended = true;  // the line before has taken its line feed
	bool fits = true;
	size_t len = 0;
	for (int c; linenum >= 1 && (c = dos::fgetc(fPr)) >= 0;) {
		if (ended) {
			if (begun == linenum)
				break;
			// A line begins, and replaces the one before in s.
			begun++;
			ended = false;
			fits = true;
			len = 0;
			s[0] = '\0';
		}
		if (c == '\n') {
			ended = true;
		} else if (len == 79) {
			fits = false;
			if (begun == linenum)
				break;
		} else {
			s[len++] = char(c);
			s[len] = '\0';
		}
	}
	Fclosefile();
	return fits ? 1 : 0;
}
