// tools.h: the utility toolkit: text files through one current stream, the clock, calendar, paths, strings, screen and directories.
//
// Every routine is a free function over buffers its caller owns; the minimum
// sizes below are the caller's to keep. A file that cannot be opened is never
// reported back: the routine prints its message and ends the program with
// exit code 1.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// What the toolkit keeps between calls: its one current text stream,
// filled by each open routine and closed by Fclosefile. At most one file is
// open through it at a time.
struct Toolkit {
	dos::FILE *fPr;  // the stream open now; null when none is
};
extern Toolkit toolkit;

// ---- files.cpp: reading text files ----------------------------------------------

// Opens filename as a text stream for reading into fPr; when it cannot:
// "\a\n\n<filename> file is not available!\n\n" and exit code 1.
void Ropenfile(const char *filename);
// The next line of fPr into s (at least 80 bytes), without its line feed. A
// line of 79 characters or more comes in parts of 79. At the end of the
// stream s is left exactly as it was. Does nothing when no file is open.
void Freadline(char *s);
// Ends str at its first line feed.
void New_To_Null(char *str);
// Closes fPr; the result is not examined. Does nothing when no file is open.
void Fclosefile();
// Line linenum (from 1) of filename into s (at least 80 bytes): the last line
// when the file is shorter, the empty text when it has no line or linenum is
// below 1.
void Readfile(const char *filename, char *s, int16_t linenum);
// As Readfile, but the lines are counted by their line ends, as the file's
// writer meant them: a long line is one line. Returns 1, or 0 when the line
// holds more than the 79 characters s keeps (s then has its first 79). A
// file that cannot be read as far as the line (a device silent for about a
// second, more than 4 MiB before it), or whose line holds a NUL byte among
// the 80 characters that s keeps or that tell it is too long (a line on
// standard error says which), ends the program as one that cannot be
// opened. A NUL in a line before or after it counts for nothing.
int16_t Readwholeline(const char *filename, char *s, int16_t linenum);

// Not the DOS toolkit's: one line on standard error after a failure message
// on standard output, saying where filename lands on the Linux side and why
// no file that opens is there ("C:\BBS\LOGS\CALLER3: looked for
// /srv/bbs/BBS/LOGS/CALLER3: no such file", "C:\X: drive C: is not mapped
// (DOS_DRIVE_C is not set)"); nothing when a file is there after all. With
// streamed 1 a character device counts as a file (a text stream reads one).
// With after_open_line 1 (the message had no line end), on a screen that
// standard output and standard error share, the line starts a line of its own.
void Tell_Where(const char *filename, int16_t streamed, int16_t after_open_line);

// ---- clock.cpp: date and time texts ---------------------------------------------

// MM<sep>DD<sep>YY into buff (at least 9 bytes).
void Get_Date(char *buff, int16_t sep);
// hh<sep>mm into buff (at least 6 bytes); seconds are dropped, not rounded.
void Get_Time(char *buff, int16_t sep);

// ---- write.cpp: writing text files ----------------------------------------------

// Creates or empties filename as a text stream in fPr; when it cannot:
// "\a\n\n<filename> file is cannot be written!\n\n" and exit code 1.
void Wopenfile(const char *filename);
// Opens filename for appending (created if missing) in fPr; when it cannot:
// "\a\n\n<filename> file cannot be opened!\n\n" and exit code 1.
void Aopenfile(const char *filename);
// 1 when filename can be opened for reading, else 0; fPr is left closed.
int16_t Fexist(const char *filename);
// Writes s to fPr as it stands (a percent sign is just a character).
void Fwriteline(const char *s);
// Writes s and a line feed (CR LF on disk) to fPr.
void Fwritelinec(const char *s);

// ---- calendar.cpp ---------------------------------------------------------------

// Days before each month of a common year, and the year's length.
extern const int16_t runsum[13];
// The day of the year: day plus the days before month, plus the leap day
// after February. Neither is checked against the calendar (day 40 of January
// is 40; month 13 counts a whole year first). A month outside 1-13 has no
// entry in runsum and gives 0, which is no day of any year.
int16_t Julian(int16_t day, int16_t month, int16_t year);
// 1 for a Gregorian leap year, else 0.
int16_t Leapyear(int16_t year);

// ---- strings.cpp: paths and character strings -----------------------------------

// flg 0 adds a trailing backslash, flg 1 removes one (only one), any other
// flg changes nothing; s has room for one more. The empty text stays empty
// for every flg: a backslash would make the current directory the root.
void Path_Slash(char *s, int16_t flg);
// The current directory, a backslash and s into rs (at least 255 bytes); at
// a root that gives two backslashes (C:\\NOTES.TXT). The empty text when
// the whole would need more than 254 characters or the current directory
// cannot be read: a path cut short would name another file.
void Getcwdname(const char *s, char *rs);
// Each byte of str as "%02x " on standard output.
void Hex_Str(const char *str);
// a-z to A-Z in place; every other byte unchanged.
void Str_Toupper(char *str);

// ---- screen.cpp -----------------------------------------------------------------

// s at column col, row row (from 1) of the console, in colour color: its
// foreground (0-15) and blink (128); the background stays, and the colour
// stays in force afterwards. A position off the screen leaves the cursor
// where it was. s is written literally (no format), control characters as
// console output treats them.
void Prt_Attr_Str(int16_t col, int16_t row, int16_t color, const char *s);

// ---- dirs.cpp: directories ------------------------------------------------------

// The first and last ordinary file matching findpath, in directory order,
// into the two 80-byte name fields of dirbuff (at least 160 bytes): the same name
// in both when one file matches, the empty text in both when none does.
// Returns 2.
int16_t Get_Dir_Info(const char *findpath, char *dirbuff);
// Deletes every file findpath names by running "echo y | del <findpath> > nul"
// through the command interpreter; the outcome is not reported. Runs nothing
// when findpath holds a control character, a blank, / | < or >, or is longer
// than the 60 characters the 80-byte command line leaves for it.
void Kill_Dir(const char *findpath);
