// write.cpp: writing and appending text files through the toolkit's current stream, and the existence test.
#include "tools/tools.h"

void Wopenfile(const char *filename)
{
	toolkit.fPr = dos::fopen(filename, "w");
	if (toolkit.fPr == nullptr) {
		dos::printf("%c\n\n%s file is cannot be written!\n\n", 7, filename);
		dos::exit(1);
	}
}

void Aopenfile(const char *filename)
{
	toolkit.fPr = dos::fopen(filename, "a");
	if (toolkit.fPr == nullptr) {
		dos::printf("%c\n\n%s file cannot be opened!\n\n", 7, filename);
		dos::exit(1);
	}
}

int16_t Fexist(const char *filename)
{
	toolkit.fPr = dos::fopen(filename, "r");
	if (toolkit.fPr == nullptr)
		return 0;
	// Closed at once: the stream table is small, and a caller that only asks
	// must not use up a handle.
	dos::fclose(toolkit.fPr);
	toolkit.fPr = nullptr;
	return 1;
}

void Fwriteline(const char *s)
{
	dos::fputs(s, toolkit.fPr);
}

void Fwritelinec(const char *s)
{
	dos::fputs(s, toolkit.fPr);
	dos::fputs("\n", toolkit.fPr);
}
