// write.cpp: writing and appending text files through the toolkit's current stream, and the existence test.
#include "tools/tools.h"

void Wopenfile(const char *filename)
{
	fPr = dos::fopen(filename, "w");
	if (fPr == nullptr) {
		dos::printf("%c\n\n%s file is cannot be written!\n\n", 7, filename);
		dos::exit(1);
	}
}

void Aopenfile(const char *filename)
{
	fPr = dos::fopen(filename, "a");
	if (fPr == nullptr) {
		dos::printf("%c\n\n%s file cannot be opened!\n\n", 7, filename);
		dos::exit(1);
	}
}

int16_t Fexist(const char *filename)
{
	fPr = dos::fopen(filename, "r");
	if (fPr == nullptr)
		return 0;
	// Closed at once: the stream table is small, and a caller that only asks
	// must not use up a handle.
	dos::fclose(fPr);
	fPr = nullptr;
	return 1;
}

void Fwriteline(const char *s)
{
	dos::fputs(s, fPr);
}

void Fwritelinec(const char *s)
{
	dos::fputs(s, fPr);
	dos::fputs("\n", fPr);
}
