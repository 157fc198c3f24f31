// test_screen.cpp: Prt_Attr_Str drawn on a real terminal, for tests/e2e/test_screen.py to read back from tmux.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch.h"
#include "tools/tools.h"

namespace {

// Run by tests/e2e/test_screen.py in tmux: DOSUNIT_PRT_ATTR_STR holds the
// calls to make, "col row color hextext" separated by ';' (hex so that any
// byte, NUL aside, can be drawn). After the last one the probe waits for a
// line on standard input, so the screen stays as drawn until tmux has read it.
const bool drawn = scratch::probe("Screen.Draw", [] {
	std::string calls = getenv("DOSUNIT_PRT_ATTR_STR") ? getenv("DOSUNIT_PRT_ATTR_STR") : "";
	size_t at = 0;
	while (at < calls.size()) {
		size_t end = calls.find(';', at);
		if (end == std::string::npos)
			end = calls.size();
		std::string one = calls.substr(at, end - at);
		at = end + 1;
		int col, row, color;
		char hex[512] = "";
		if (sscanf(one.c_str(), "%d %d %d %511s", &col, &row, &color, hex) < 3)
			_exit(1);  // a call the test wrote wrong: nothing drawn shows it
		std::string text;
		for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
			text += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
		Prt_Attr_Str(int16_t(col), int16_t(row), int16_t(color), text.c_str());
	}
	char line[16];
	(void)!fgets(line, sizeof line, stdin);
});

}  // namespace
