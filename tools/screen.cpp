// screen.cpp: coloured text at a position of the console.
#include "tools/tools.h"

void Prt_Attr_Str(int16_t col, int16_t row, int16_t color, const char *s)
{
	dos::gotoxy(col, row);
	// Foreground (bits 0-3) and blink (bit 7) only: the background stays.
	dos::textcolor(color & 0x8F);
	dos::cputs(s);
}
