"""The tree's own rules: one name per file but main.cpp, a unit test file for every source, one formatter, the door's prefix written once."""
import re
import subprocess
from collections import Counter
from pathlib import PurePosixPath

import pytest

from conftest import REPO

PRODUCT = ("platform", "tools", "logscrib", "guardix", "doscmd")


def tracked():
    r = subprocess.run(["git", "-C", str(REPO), "ls-files"], capture_output=True, text=True)
    if r.returncode != 0:
        pytest.skip("not a git checkout")
    return [PurePosixPath(p) for p in r.stdout.split("\n") if p]


def sources():
    return [p for p in tracked() if p.parts[0] in PRODUCT and p.suffix in (".cpp", ".h")]


def test_no_file_name_repeats_but_main_cpp():
    names = Counter(p.name for p in tracked())
    assert [n for n, k in names.items() if k > 1] == ["main.cpp"]


def test_every_source_has_its_unit_test_file_and_every_test_file_its_source():
    files = set(tracked())
    # platform/files/x.cpp is tested in tests/unit/files/, logscrib/x.cpp in tests/unit/logscrib/.
    cpp = [p for p in sources() if p.suffix == ".cpp" and p.name != "main.cpp"]
    missing = [str(p) for p in cpp if PurePosixPath("tests/unit", p.parent.name, "test_" + p.name) not in files]
    assert missing == []
    mirrored = {(p.parent.name, p.stem) for p in cpp}
    tests = [p for p in files if p.parts[:2] == ("tests", "unit") and p.name.startswith("test_")]
    orphans = [str(p) for p in tests if (p.parent.name, p.stem[len("test_"):]) not in mirrored]
    assert orphans == []


def calls(pattern):
    """Where the product's sources call what pattern names, as {file: count}."""
    found = Counter()
    for p in sources():
        text = (REPO / p).read_text(errors="replace")
        code = re.sub(r"//[^\n]*", "", text)
        found.update({str(p): len(re.findall(pattern, code))})
    return {f: n for f, n in found.items() if n}


def test_the_printf_family_is_called_in_the_formatter_alone():
    # dos::printf and its kin are the DOS services built on it; libc's are not called elsewhere.
    assert calls(r"(?<![\w:])(?<!int )(?:v?s?n?printf|v?fprintf|dprintf)\s*\(") == {"platform/files/format.cpp": 1}


def test_the_doors_prefix_is_written_once():
    assert calls(r'"guardix: ') == {"guardix/comio.cpp": 1}
