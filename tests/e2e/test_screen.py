"""Prt_Attr_Str on a real terminal: position, DOS colour, blink and CP437 glyphs, read back from tmux."""
import os
import re
import shlex
import shutil
import subprocess
import time

import pytest

from conftest import program

COLS, ROWS = 80, 25
# DOS colour number to the terminal's SGR foreground: DOS counts blue-green-red.
SGR_FG = {n: (30 if n < 8 else 90) + [0, 4, 2, 6, 1, 5, 3, 7][n & 7] for n in range(16)}
BLUE_BG = 44


def parse_screen(captured):
    """The cells of `tmux capture-pane -e` output: {(col, row): (char, fg, bg, blink)}, from 1."""
    cells = {}
    fg, bg, blink = 39, 49, False
    row, col = 1, 1
    for tok in re.finditer(r"\x1b\[([0-9;]*)m|\n|.", captured, re.S):
        if tok.group(1) is not None or tok.group(0).startswith("\x1b["):
            params = [int(p) if p else 0 for p in (tok.group(1) or "").split(";")]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg, bg, blink = 39, 49, False
                elif 30 <= p <= 37 or 90 <= p <= 97 or p == 39:
                    fg = p
                elif 40 <= p <= 47 or p == 49:
                    bg = p
                elif p == 5:
                    blink = True
                elif p == 25:
                    blink = False
                elif p in (38, 48) and params[i + 1:i + 2] == [5]:
                    n = params[i + 2]
                    v = ((30 if n < 8 else 90) + n % 8) + (10 if p == 48 else 0)
                    fg, bg = (v, bg) if p == 38 else (fg, v)
                    i += 2
                i += 1
        elif tok.group(0) == "\n":
            row, col = row + 1, 1
        else:
            cells[(col, row)] = (tok.group(0), fg, bg, blink)
            col += 1
    return cells


def text_at(cells, col, row, n):
    return "".join(cells.get((col + i, row), (" ",))[0] for i in range(n))


def drawn(tmux):
    """Waits until tmux has taken in all the program drew, the cursor's last
    move too: the program waits for its line (in read(2)), then a title set
    on its terminal after all of that comes through."""
    pid = int(tmux("display", "-p", "#{pane_pid}"))
    deadline = time.monotonic() + 10
    while True:
        try:
            with open(f"/proc/{pid}/comm") as f, open(f"/proc/{pid}/syscall") as g:
                waiting = f.read().strip() == "unit_tests" and g.read().split()[:2] == ["0", "0x0"]
        except OSError:
            waiting = False
        if waiting:
            break
        if time.monotonic() > deadline:
            pytest.fail("the drawing never waited for its line")
        time.sleep(0.01)
    mark = f"drawn-{pid}"
    with open(tmux("display", "-p", "#{pane_tty}").strip(), "wb", buffering=0) as tty:
        tty.write(f"\033]2;{mark}\033\\".encode())
    while tmux("display", "-p", "#{pane_title}").strip() != mark:
        if time.monotonic() > deadline:
            pytest.fail("tmux never took in the drawing")
        time.sleep(0.01)


@pytest.fixture
def draw(tmp_path):
    """draw(calls, wait_for, lines_before=3): runs the unit test binary's drawing mode in a
    fresh 80x25 tmux pane whose background is blue, after `lines_before` lines
    of text, with standard output sent away (console output goes to the
    terminal itself), until `wait_for` shows. Returns the cells and the cursor (col, row) from 1."""
    if shutil.which("tmux") is None:
        pytest.fail("tmux is not installed")
    unit = program("unit_tests")
    # A server of its own per drawing: a killed server takes a moment to go,
    # and a new session on its socket meanwhile fails.
    sock = f"dosscreen{os.getpid()}-{tmp_path.name}"

    def tmux(*args):
        return subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", *args],
                              check=True, capture_output=True, encoding="utf-8").stdout

    def run(calls, wait_for, lines_before=3):
        job = ";".join(f"{c} {r} {k} {t.hex()}" for c, r, k, t in calls)
        before = "".join(f"line {i}\\n" for i in range(1, lines_before + 1))
        shell = (f"printf '\\033[{BLUE_BG}m\\033[2J\\033[H{before}'; "
                 f"exec {shlex.quote(str(unit))} >/dev/null 2>&1")
        tmux("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-e", "LANG=C.UTF-8",
             "-e", "SCRATCH_PROBE=Screen.Draw", "-e", f"DOSUNIT_PRT_ATTR_STR={job}", shell)
        try:
            deadline = time.monotonic() + 10
            while wait_for not in tmux("capture-pane", "-p"):
                if time.monotonic() > deadline:
                    pytest.fail(f"{wait_for!r} never appeared:\n{tmux('capture-pane', '-p')}")
                time.sleep(0.05)
            drawn(tmux)
            captured = tmux("capture-pane", "-p", "-e")
            x, y = tmux("display", "-p", "#{cursor_x} #{cursor_y}").split()
            tmux("send-keys", "Enter")
            return parse_screen(captured), (int(x) + 1, int(y) + 1)
        finally:
            subprocess.run(["tmux", "-L", sock, "kill-server"], capture_output=True)

    return run


# name, calls (col, row, colour, bytes), what to find (col, row, text, fg, blink), cursor after
CASES = [
    ("position and bright colour",
     [(10, 5, 12, b"HELLO")], [(10, 5, "HELLO", SGR_FG[12], False)], (15, 5)),
    ("dark colour with blink",
     [(1, 7, 128 + 2, b"BLINK")], [(1, 7, "BLINK", SGR_FG[2], True)], (6, 7)),
    ("background bits ignored",
     [(30, 10, 0x70 | 4, b"RED")], [(30, 10, "RED", SGR_FG[4], False)], (33, 10)),
    ("CP437 glyphs as Unicode",
     [(3, 12, 15, bytes([0xC9, 0xCD, 0xBB, 0x01, 0xB0, 0xE9, 0x9C]))],
     [(3, 12, "╔═╗☺░Θ£", SGR_FG[15], False)], (10, 12)),
    ("the text is not a format",
     [(5, 6, 7, b"50%d%s%%")], [(5, 6, "50%d%s%%", SGR_FG[7], False)], (13, 6)),
    ("the last cell of the screen",
     [(78, 25, 11, b"END")], [(78, 25, "END", SGR_FG[11], False)], None),
    ("off the screen: where the cursor was",
     [(5, 8, 7, b"AB"), (81, 8, 14, b"CD"), (1, 26, 13, b"EF"), (0, 8, 9, b"GH")],
     [(5, 8, "ABCDEFGH", None, False), (7, 8, "CD", SGR_FG[14], False),
      (9, 8, "EF", SGR_FG[13], False), (11, 8, "GH", SGR_FG[9], False)], (13, 8)),
    # The cursor starts on row 4, below the lines already there: row 1 must
    # be reached absolutely, whatever row the console thinks it is on.
    ("row 1 from further down",
     [(1, 1, 10, b"TOP"), (40, 3, 10, b"MID")],
     [(1, 1, "TOP", SGR_FG[10], False), (40, 3, "MID", SGR_FG[10], False)], (43, 3)),
    ("the same row again after a move",
     [(20, 4, 9, b"XY"), (2, 4, 9, b"Z")],
     [(20, 4, "XY", SGR_FG[9], False), (2, 4, "Z", SGR_FG[9], False)], (3, 4)),
]


@pytest.mark.parametrize("name,calls,want,cursor", CASES, ids=[c[0] for c in CASES])
def test_prt_attr_str(draw, name, calls, want, cursor):
    last_text = want[-1][2]
    cells, at = draw(calls, wait_for=last_text)
    for col, row, text, fg, blink in want:
        assert text_at(cells, col, row, len(text)) == text, (name, col, row)
        for i in range(len(text)):
            _, cfg, cbg, cblink = cells[(col + i, row)]
            if fg is not None:
                assert cfg == fg, (name, text, i)
            assert cbg == BLUE_BG, (name, text, i)  # the background stays
            assert cblink == blink, (name, text, i)
    if cursor is not None:
        assert at == cursor, name
    # The lines written before the program are untouched unless drawn over.
    drawn_rows = {r for _, r, _, _, _ in want}
    for i in (1, 2, 3):
        if i not in drawn_rows:
            assert text_at(cells, 1, i, 6) == f"line {i}", name
