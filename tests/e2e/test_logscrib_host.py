"""logscrib end to end: which log the host's environment and configuration file name."""
import os

import pytest

ENTRY = b"03-15-92 (14:05)  note" + b" " * 40 + b"\r\n"

# Every log a node number text below can name, so a wrong choice shows.
CANDIDATES = ["CALLER", "CALLER0", "CALLER2", "CALLER3", "CALLER4", "CALLER5", "CALLER7",
              "CALLER8", "CALLER12", "CALLER-5", "CALLER007", "CALLER9999", "CALLER-999"]

NODE_CASES = [
    # name, environment, log that receives the entry
    ("PCB /NODE:007", {"PCB": "/NODE:007"}, "CALLER7"),
    ("PCB /NODE:12abc", {"PCB": "/NODE:12abc"}, "CALLER12"),
    ("PCB /NODE: then a letter", {"PCB": "/NODE:x3"}, "CALLER0"),
    ("PCB /NODE: at the end", {"PCB": "/NODE:"}, "CALLER0"),
    ("PCB /NODE: blank then digits", {"PCB": "/NODE: 3"}, "CALLER3"),
    ("PCB /NODE:+8", {"PCB": "/NODE:+8"}, "CALLER8"),
    ("PCB /NODE:-5", {"PCB": "/NODE:-5"}, "CALLER-5"),
    ("PCB /NODE:9999 fits", {"PCB": "/NODE:9999"}, "CALLER9999"),
    ("PCB /NODE:-999 fits", {"PCB": "/NODE:-999"}, "CALLER-999"),
    ("PCB among other options", {"PCB": "/COM:1 /NODE:4 /LOCAL", "PCBNODE": "5"}, "CALLER4"),
    ("first /NODE: wins", {"PCB": "/NODE:2 /NODE:3"}, "CALLER2"),
    ("PCB wins over PCBNODE", {"PCB": "/NODE:2", "PCBNODE": "3"}, "CALLER2"),
    ("lower-case /node: is not recognised", {"PCB": "/node:3", "PCBNODE": "5"}, "CALLER5"),
    ("PCB without /NODE:", {"PCB": "/LOCAL", "PCBNODE": "4"}, "CALLER4"),
    ("PCBNODE 007 stays 007", {"PCBNODE": "007"}, "CALLER007"),
    ("PCBNODE of 4 characters", {"PCBNODE": "9999"}, "CALLER9999"),
    ("empty PCB", {"PCB": "", "PCBNODE": "3"}, "CALLER3"),
    ("neither set: base path alone", {}, "CALLER"),
    ("empty PCBNODE: base path alone", {"PCBNODE": ""}, "CALLER"),
    ("PCB of exactly 84 characters", {"PCB": "/NODE:7".ljust(84, "x")}, "CALLER7"),
]


@pytest.mark.parametrize("env,target", [c[1:] for c in NODE_CASES], ids=[c[0] for c in NODE_CASES])
def test_node_number_names_the_log(host_tree, run_logscrib, env, target):
    host_tree.config("CALLER")
    for name in CANDIDATES:
        host_tree.log(name)
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env=env)
    assert (r.returncode, r.stdout) == (0, b"")
    before[target] = ENTRY
    assert host_tree.snapshot() == before


def test_pcbdat_unset_or_empty_reads_pcboard_dat_here(host_tree, run_logscrib):
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1")
    # A decoy elsewhere that a wrong default would pick up.
    host_tree.config("WRONG", name="sub/PCBOARD.DAT")
    for pcbdat in (None, ""):
        r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1", "PCBDAT": pcbdat})
        assert (r.returncode, r.stdout) == (0, b"")
    assert log.read_bytes() == ENTRY * 2


CONFIG_CASES = [
    # name, configuration file bytes, log path (relative to the host root),
    # a log that a reader counting other lines would pick instead (or None)
    ("line 30 of 40", b"".join(b"L%d\r\n" % i for i in range(1, 30)) + b"logs/CALLER\r\n"
     + b"".join(b"L%d\r\n" % i for i in range(31, 41)), "logs/CALLER1", "L311"),
    ("LF line ends", b"\n" * 29 + b"logs/CALLER\nafter\n", "logs/CALLER1", "after1"),
    ("line 30 without line end", b"x\r\n" * 29 + b"logs/CALLER", "logs/CALLER1", None),
    ("12 lines: the last is used", b"x\r\n" * 11 + b"logs/CALLER\r\n", "logs/CALLER1", None),
    ("one line only", b"logs/CALLER", "logs/CALLER1", None),
    ("Ctrl-Z ends the data", b"x\r\n" * 11 + b"logs/CALLER\r\n\x1a" + b"y\r\n" * 30, "logs/CALLER1", "y1"),
    ("empty file: the node text alone, here", b"", "1", None),
    ("ends in an empty line", b"x\r\n" * 12 + b"\r\n", "1", "x1"),
    ("a base path of 79 characters", b"x\r\n" * 29 + b"logs/" + b"C" * 74 + b"\r\n", "logs/" + "C" * 74 + "1",
     None),
    # Lines are counted by their line ends: a long line is one line, and the
    # note goes where line 30 says.
    ("a long line before is one line", b"L" * 100 + b"\r\n" + b"x\r\n" * 27 + b"logs/WRONG\r\nlogs/CALLER\r\n",
     "logs/CALLER1", "logs/WRONG1"),
    ("a first line of 79 characters", b"F" * 79 + b"\r\n" + b"x\r\n" * 27 + b"logs/WRONG\r\nlogs/CALLER\r\n",
     "logs/CALLER1", "logs/WRONG1"),
    ("Ctrl-Z first: empty", b"\x1alogs/CALLER\r\n" * 30, "1", "logs/CALLER1"),
]


@pytest.mark.parametrize("data,target,decoy", [c[1:] for c in CONFIG_CASES], ids=[c[0] for c in CONFIG_CASES])
def test_line_30_of_the_configuration_file(host_tree, run_logscrib, data, target, decoy):
    (host_tree.root / "PCBOARD.DAT").write_bytes(data)
    log = host_tree.log(target)
    if decoy:
        host_tree.log(decoy)
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.returncode, r.stdout) == (0, b"")
    before[target] = ENTRY
    assert host_tree.snapshot() == before


DOS_CASES = [
    # name, line 30, node, Linux path of the log (below the tree of drive C:)
    ("DOS path on drive C:", "C:\\BBS\\LOGS\\CALLER", "1", "BBS/LOGS/CALLER1"),
    ("Linux directories in lower case", "C:\\BBS\\LOGS\\CALLER", "1", "bbs/logs/caller1"),
    ("mixed case, forward slashes", "c:/Bbs/Logs/Caller", "2", "BBS/logs/CALLER2"),
    ("long name kept cut to 8.3", "C:\\BBS\\LOGS\\CALLER", "1000", "BBS/LOGS/CALLER10"),
    ("long name cut, in lower case", "C:\\BBS\\LOGS\\CALLER", "1000", "bbs/logs/caller10"),
    ("long name present in full", "C:\\BBS\\LOGS\\CALLER", "1000", "BBS/LOGS/CALLER1000"),
    ("extension cut to 3", "C:\\BBS\\NODE.LOGS", "1", "BBS/NODE.LOG"),
]


@pytest.mark.parametrize("line30,node,target", [c[1:] for c in DOS_CASES], ids=[c[0] for c in DOS_CASES])
def test_dos_paths_on_linux(host_tree, run_logscrib, line30, node, target):
    drive = host_tree.root / "drive_c"
    host_tree.config(line30, name="drive_c/PCBOARD.DAT")
    log = host_tree.log("drive_c/" + target)
    env = {"DOS_DRIVE_C": str(drive), "PCBDAT": "C:\\PCBOARD.DAT", "PCBNODE": node}
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root, env=env)
    assert (r.returncode, r.stdout) == (0, b"")
    before[str(log.relative_to(host_tree.root))] = ENTRY
    assert host_tree.snapshot() == before


def test_exact_name_wins_over_case_and_cut(host_tree, run_logscrib):
    drive = host_tree.root / "c"
    host_tree.config("C:\\LOGS\\CALLER", name="c/PCBOARD.DAT")
    exact = host_tree.log("c/LOGS/CALLER1000")
    other_case = host_tree.log("c/LOGS/caller1000")
    cut = host_tree.log("c/LOGS/CALLER10")
    env = {"DOS_DRIVE_C": str(drive), "PCBDAT": "C:\\PCBOARD.DAT", "PCBNODE": "1000"}
    r = run_logscrib("note", cwd=host_tree.root, env=env)
    assert (r.returncode, r.stdout) == (0, b"")
    assert (exact.read_bytes(), other_case.read_bytes(), cut.read_bytes()) == (ENTRY, b"", b"")


def test_log_reached_through_a_link(host_tree, run_logscrib):
    # A sysop may point a node's log at a shared file; the link is followed.
    host_tree.config("CALLER")
    real = host_tree.log("shared.log", b"old")
    os.symlink("shared.log", host_tree.root / "CALLER1")
    r = run_logscrib("note", cwd=host_tree.root, env={"PCBNODE": "1"})
    assert (r.returncode, r.stdout) == (0, b"")
    assert real.read_bytes() == b"old" + ENTRY


CLIMB_FORMS = ["..\\CALLER", "\\..\\CALLER", "C:..\\CALLER", "C:\\..\\CALLER", "LOGS\\..\\..\\CALLER",
               ".\\..\\CALLER", "../CALLER", "C:/../CALLER", "LOGS/../../CALLER"]


@pytest.mark.parametrize("line30", CLIMB_FORMS)
def test_line_30_never_climbs_out_of_its_drive(host_tree, run_logscrib, line30):
    # A log beside the drive, and one at its root where a climb cut short would land.
    host_tree.config(line30, name="drive_c/PCBOARD.DAT")
    host_tree.log("CALLER1", b"outside")
    host_tree.log("drive_c/CALLER1", b"root")
    host_tree.log("drive_c/LOGS/CALLER2")
    env = {"DOS_DRIVE_C": str(host_tree.root / "drive_c"), "PCBDAT": "C:\\PCBOARD.DAT", "PCBNODE": "1"}
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root / "drive_c", env=env)
    # The root of C: has no parent: the log's path is not found.
    assert (r.stdout, r.returncode) == (b"caller file does not exist!", 1)
    assert host_tree.snapshot() == before


@pytest.mark.parametrize("line30", ["..\\CALLER", "C:..\\CALLER", "C:..\\LOGS\\..\\CALLER"])
def test_line_30_climbs_from_the_current_directory_of_its_drive(host_tree, run_logscrib, line30):
    host_tree.config(line30, name="drive_c/PCBOARD.DAT")
    host_tree.log("CALLER1", b"outside")
    log = host_tree.log("drive_c/CALLER1")
    (host_tree.root / "drive_c" / "LOGS" / "NODE1").mkdir(parents=True)
    env = {"DOS_DRIVE_C": str(host_tree.root / "drive_c"), "PCBDAT": "C:\\PCBOARD.DAT", "PCBNODE": "1"}
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root / "drive_c" / "LOGS", env=env)
    assert (r.returncode, r.stdout) == (0, b"")
    before[str(log.relative_to(host_tree.root))] = ENTRY
    assert host_tree.snapshot() == before


def test_a_configuration_file_beside_the_drive_is_never_read(host_tree, run_logscrib):
    host_tree.config("CALLER")
    host_tree.log("CALLER1", b"outside")
    (host_tree.root / "drive_c").mkdir()
    env = {"DOS_DRIVE_C": str(host_tree.root / "drive_c"), "PCBDAT": "..\\PCBOARD.DAT", "PCBNODE": "1"}
    before = host_tree.snapshot()
    r = run_logscrib("note", cwd=host_tree.root / "drive_c", env=env)
    assert (r.stdout, r.returncode) == (b"\a\n\n..\\PCBOARD.DAT file is not available!\n\n", 1)
    assert host_tree.snapshot() == before
