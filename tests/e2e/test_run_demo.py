"""run-demo reports the note writer's real exit code on its closing line, and ends with it."""
import re
import shutil
import subprocess

import pytest

from conftest import REPO, program


@pytest.mark.parametrize("writer,rc", [("built", 0), ("/bin/false", 1)], ids=["the note written", "a failure"])
def test_run_demo_reports_and_ends_with_the_writers_exit_code(writer, rc):
    logscrib = str(program("logscrib")) if writer == "built" else writer
    run = subprocess.run([str(REPO / "run-demo")], env={"PATH": "/usr/bin:/bin", "LOGSCRIB": logscrib},
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)
    tree = re.search(r"^demo tree left in (/tmp/bbs-demo\.\w+); ", run.stdout, re.M)
    assert tree, run.stdout + run.stderr
    shutil.rmtree(tree.group(1))
    assert re.search(r"^exit code:  (\d+)$", run.stdout, re.M).group(1) == str(rc)
    assert run.returncode == rc
    # The log holds the note (two separators and the entry) only when the writer succeeded.
    size = int(re.search(r"now holds (\d+) bytes", run.stdout).group(1))
    assert size == (192 if rc == 0 else 0)
