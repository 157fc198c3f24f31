"""The manual pages, --help and the docs: the sections a sysop looks for, pages man renders without a warning, every variable each program reads named in both; a short front door, the maintainer's map on its first screen, links that resolve, "host" as the glossary means it."""
import os
import re
import subprocess

import pytest

from conftest import REPO, program

MAN = REPO / "man"
PAGES = sorted(p.name for p in MAN.glob("*.1"))
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
            "SEE ALSO"]


def sections(page):
    """The page's sections in order: {heading: source text}."""
    parts = re.split(r"(?m)^\.SH ", (MAN / page).read_text())[1:]
    return {p.split("\n", 1)[0].strip().strip('"'): p.split("\n", 1)[1] for p in parts}


def rendered(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    return subprocess.run(["man", "--warnings", "-l", str(MAN / page)], env=env, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60)


def test_every_program_has_a_page():
    assert PAGES == ["doscmd.1", "guardix.1", "logscrib.1"]


@pytest.mark.parametrize("page", PAGES)
def test_page_has_the_usual_sections_in_order_and_renders_clean(page):
    heads = list(sections(page))
    want = SECTIONS + ["REPORTING BUGS" if "REPORTING BUGS" in heads else "BUGS"]
    missing = [h for h in want if h not in heads]
    assert not missing, (page, heads)
    assert [h for h in heads if h in want] == sorted(want, key=heads.index)
    # NAME first, SEE ALSO last, as man(7) readers and whatis expect.
    assert (heads[0], heads[-1]) == ("NAME", "SEE ALSO")
    run = rendered(page)
    assert (run.returncode, run.stderr) == (0, ""), page
    for h in want:
        assert re.search(r"(?m)^%s$" % re.escape(h), run.stdout), (page, h)


def test_guardix_see_also_names_the_recipes_tools():
    see = sections("guardix.1")["SEE ALSO"]
    named = set(re.findall(r"^\.BR (\S+) \((\d)\)", see, re.M))
    for want in [("inetd", "8"), ("socat", "1"), ("systemd.socket", "5"), ("logrotate", "8"), ("fail2ban", "1")]:
        assert want in named, want


def test_no_guardix_example_gives_the_password_on_the_command_line():
    # In an example the door takes the password from its file: every
    # argument is an option (/C:, /M:, DEBUG).
    text = sections("guardix.1")["EXAMPLES"]
    lines = [line for block in re.findall(r"(?s)\.EX\n(.*?)\.EE", text) for line in block.split("\n")]
    calls = [re.split(r"[;|&]", m.group(1))[0].split() for line in lines
             for m in [re.search(r"(?:^|\s)guardix\b(.*)$", line)] if m]
    assert calls, "no example runs the door"
    for args in calls:
        for arg in args:
            assert re.fullmatch(r"/[CM]:\d+|DEBUG", arg), (args, arg)


def environment_names(text):
    return set(re.findall(r"\b(?:[A-Z][A-Z0-9]*_[A-Z0-9_]+|PCB[A-Z]*|TZ|LANG)\b", text))


@pytest.mark.parametrize("name", ["guardix", "logscrib"])
def test_help_names_every_variable_the_page_documents(name):
    run = subprocess.run([str(program(name)), "--help"], capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, env={"PATH": "/usr/bin:/bin"}, timeout=10)
    assert run.returncode == 0
    assert run.stdout.endswith("\nSee %s(1).\n" % name)
    table = run.stdout[run.stdout.index("\nEnvironment:\n"):].split("\n")[2:]
    # Each row: the names, two blanks or more, what the variable does.
    listed = "\n".join(re.split(r" {2,}", row.strip())[0] for row in table if row.startswith("  "))
    env = sections(name + ".1")["ENVIRONMENT"]
    # The variables the page gives an entry of their own (.TP then the name).
    documented = environment_names("\n".join(re.findall(r"(?m)^\.TP\n(\.B.*)$", env)))
    assert environment_names(listed) == documented
    assert all(len(line) < 80 for line in run.stdout.split("\n"))


def test_the_licence_and_the_maintainer_agree_everywhere():
    licence = (REPO / "LICENSE").read_text()
    copyright = (REPO / "debian" / "copyright").read_text()
    control = (REPO / "debian" / "control").read_text()
    maintainer = re.search(r"^Maintainer: (.*)$", control, re.M).group(1)
    name = maintainer.split(" <")[0]
    assert "example." not in maintainer and name in licence.split("\n")[2]
    assert copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
    assert re.search(r"^Files: \*\nCopyright: .*%s\nLicense: Expat$" % re.escape(name), copyright, re.M)
    # The Expat text in debian/copyright is LICENSE's, paragraph for paragraph.
    text = copyright[copyright.index("\nLicense: Expat\n "):].split("\n", 2)[2]
    ours = [" ".join(p.split()) for p in text.replace("\n .\n", "\n\n").split("\n\n")]
    theirs = [" ".join(p.split()) for p in licence.split("\n\n")[2:]]
    assert ours == theirs
    signed = re.findall(r"^ -- (.*?)  ", (REPO / "debian" / "changelog").read_text(), re.M)
    assert signed[0] == maintainer and not [s for s in signed if "example." in s]


# ---- the front door and docs/ ----------------------------------------------------------

DOCS = [REPO / "README.md"] + sorted((REPO / "docs").glob("*.md"))


def test_readme_is_a_front_door():
    assert len((REPO / "README.md").read_text().split("\n")) - 1 <= 200


def test_hacking_maps_every_source_directory_on_its_first_screen():
    first = "\n".join((REPO / "docs" / "HACKING.md").read_text().split("\n")[:60])
    for top in ["platform/", "tools/", "logscrib/", "guardix/", "doscmd/", "tests/"]:
        assert "`%s" % top in first, top


def anchors(page):
    """The anchors GitHub gives the page's headings: lower case, punctuation dropped, blanks as hyphens."""
    seen, out = {}, set()
    text = re.sub(r"(?ms)^```.*?^```", "", page.read_text())
    for head in re.findall(r"(?m)^#{1,6} +(.*?) *#* *$", text):
        slug = re.sub(r"[^\w\- ]", "", head.strip().lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else "%s-%d" % (slug, n))
    return out


def links(page):
    """Each relative link target of a page, code spans and indented or fenced blocks left out."""
    text = re.sub(r"(?ms)^```.*?^```", "", page.read_text())
    text = "\n".join(line for line in text.split("\n") if not line.startswith("    "))
    text = re.sub(r"`[^`\n]*`", "", text)
    return [t for t in re.findall(r"\]\(([^)\s]+)\)", text) if not re.match(r"[a-z][a-z0-9+.-]*:", t)]


@pytest.mark.parametrize("page", DOCS, ids=lambda p: p.relative_to(REPO).as_posix())
def test_every_relative_link_resolves(page):
    found = links(page)
    for target in found:
        path, _, anchor = target.partition("#")
        dest = (page.parent / path).resolve() if path else page
        assert dest.exists(), (page.name, target)
        if anchor:
            assert anchor in anchors(dest), (page.name, target)
    if page.name == "README.md":
        # The front door names every page of docs/.
        named = {(page.parent / t.partition("#")[0]).resolve() for t in found}
        assert set(DOCS[1:]) <= named


# The glossary's word: "host" is the bulletin-board program, never the
# machine beneath it, which is "Linux" ("a Linux path", "the Linux side").
LINUX_AS_HOST = re.compile(r"\bhost(?: |-)(?:paths?|files?|file ?systems?|director(?:y|ies)|names?|programs?|side|machine)\b"
                           r"|\bhost's (?:own )?director(?:y|ies)|\bhost or DOS\b|\bon the host\b|\bDebian host\b", re.I)


@pytest.mark.parametrize("page", DOCS + sorted(MAN.glob("*.1")), ids=lambda p: p.relative_to(REPO).as_posix())
def test_host_is_never_the_machine(page):
    text = re.sub(r"\s+", " ", page.read_text())
    assert not LINUX_AS_HOST.findall(text), page.name
