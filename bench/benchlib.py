"""benchlib: what the benchmarks share: their command line, the C helpers they build, and how results are printed.

Each benchmark measures into one result, a dict:
    tables   [{"title", "head": [...], "rows": [[...], ...]}]   the figures as shown
    targets  [{"figure", "measured", "target", "met"}]          met: True, False or None
    checks   [{"name", "ok", "detail"}]                          same-behaviour checks
    figures  {"key": number}                                     every figure, unformatted
and prints it as JSON (--json, what bench/run-bench reads) or as tables.
"""
import argparse
import atexit
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(ROOT, "bench")


def arguments(description, add=None):
    ap = argparse.ArgumentParser(description=description)
    ap.add_argument("--build", default=os.path.join(ROOT, os.environ.get("BUILD_DIR", "build")),
                    help="build directory holding bin/ (default: build)")
    ap.add_argument("--quick", action="store_true", help="a few seconds' smoke run with few repetitions")
    ap.add_argument("--json", action="store_true", help="print the result as JSON (for bench/run-bench)")
    if add:
        add(ap)
    a = ap.parse_args()
    a.build = os.path.abspath(a.build)
    return a


def program(build, name):
    path = os.path.join(build, "bin", name)
    if not os.access(path, os.X_OK):
        sys.exit("%s: not built (cmake -S . -B build && cmake --build build -j)" % path)
    return path


_helpers = None


def helper(name, *flags, static=False):
    """bench/NAME.c compiled once per run with cc -O2 (static for the
    launchers, whose own size must not count); returns the binary's path."""
    global _helpers
    if _helpers is None:
        _helpers = tempfile.mkdtemp(prefix="bench-helpers.")
        atexit.register(shutil.rmtree, _helpers, True)
    tag = "-".join([name] + [f.lstrip("-").replace("=", "_") for f in flags])
    out = os.path.join(_helpers, tag)
    if not os.path.exists(out):
        argv = ["cc", "-O2", "-Wall", *flags, "-o", out, os.path.join(HERE, name + ".c")]
        if static and subprocess.run(argv[:1] + ["-static"] + argv[1:]).returncode == 0:
            return out
        subprocess.run(argv, check=True)
    return out


def strace_counts(path):
    """The total and the count of each call from an strace -c summary file."""
    counts = {}
    with open(path) as f:
        for line in f:
            w = line.split()
            if len(w) >= 5 and w[3].isdigit() and re.match(r"^\d+\.\d+$", w[0]):
                counts[w[-1]] = int(w[3])
    return counts.pop("total", None), counts


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt(v, form, unit=""):
    return "-" if v is None else format(v, form) + unit


def table(title, head, rows):
    lines = [title, ""] if title else []
    cols = list(zip(head, *rows))
    widths = [max(len(str(x)) for x in col) for col in cols]
    fmt_row = "| " + " | ".join("%%-%ds" % w for w in widths) + " |"
    lines.append(fmt_row % tuple(head))
    lines.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    lines += [fmt_row % tuple(str(x) for x in r) for r in rows]
    return "\n".join(lines)


def met_text(met):
    return "-" if met is None else "yes" if met else "NO"


def render(results):
    """The tables of one or more results, then the checks (every failed one in
    full), then every target."""
    out = []
    for r in results:
        out += [table(t["title"], t["head"], t["rows"]) for t in r.get("tables", [])]
    checks = [c for r in results for c in r.get("checks", [])]
    if checks:
        bad = [c for c in checks if not c["ok"]]
        out.append("Same behaviour: %d of %d cases give the same bytes, messages and exit codes%s"
                   % (len(checks) - len(bad), len(checks), "" if bad else "."))
        for c in bad:
            out.append("  DIFFERENT: %s\n    %s" % (c["name"], c["detail"].replace("\n", "\n    ")))
    targets = [t for r in results for t in r.get("targets", [])]
    if targets:
        out.append(table("Targets:", ["figure", "measured", "target", "met"],
                         [(t["figure"], t["measured"], t["target"], met_text(t["met"])) for t in targets]))
    return "\n\n".join(out)


def finish(args, result):
    """Prints the result as asked; exit status 1 only when a check failed."""
    if args.json:
        print(json.dumps(result))
    else:
        print(render([result]))
    return 0 if all(c["ok"] for c in result.get("checks", [])) else 1
