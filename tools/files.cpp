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
