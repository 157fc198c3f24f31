"""logscrib end to end: many nodes noting at once, on one log and on several."""
import os
import re
import subprocess
import sys

import pytest
from conftest import base_env, clock_env

SEP = b"*" * 62 + b"\r\n"
ENTRY = re.compile(rb"03-15-92 \(14:05\)  run(\d+) +\r\n")


def start_all(logscrib_bin, root, nodes):
    """One run per node number in `nodes`. Each waits at a gate (a shell
    reading a pipe on its standard input) before it executes the program;
    the gate opens for all at once, so the runs overlap instead of trickling
    in one after another."""
    gate_r, gate_w = os.pipe()
    gate = 'read -r _; exec "$0" "$@" </dev/null'
    procs = []
    try:
        for i, node in enumerate(nodes):
            env = dict(base_env(), **clock_env(), PCBNODE=node)
            procs.append(subprocess.Popen(
                ["/bin/sh", "-c", gate, str(logscrib_bin), "/B", f"run{i}", "/E"], cwd=root, env=env,
                stdin=gate_r, stdout=subprocess.PIPE, stderr=subprocess.PIPE))
    finally:
        os.close(gate_w)
        os.close(gate_r)
    results = []
    for p in procs:
        out, err = p.communicate(timeout=30)
        results.append((p.returncode, out, err))
    return results


# A shell appending with >> while notes go in: 64-byte lines of its own, so
# the log stays a file of 64-byte records whatever the order.
SHELL_APPENDER = r"""i=0
while [ $i -lt 999999 ] && [ ! -e stop ]; do
    printf 'shell %06d %s\r\n' $i "$PAD" >> CALLER1
    i=$((i+1))
done
echo $i > count"""
SHELL_LINE = re.compile(rb"shell (\d{6}) -{49}\r\n")
NOTE = re.compile(rb"03-15-92 \(14:05\)  note(\d+) +\r\n")


def records_in(log):
    """The run numbers of the notes in a log and the shell's line numbers,
    checking that each note is one whole separator, entry, separator and
    every other 64 bytes one whole line of the shell's."""
    data = log.read_bytes()
    assert len(data) % 64 == 0, f"{log.name}: {len(data)} bytes is no whole number of records"
    runs, lines, at = [], [], 0
    while at < len(data):
        shell = SHELL_LINE.fullmatch(data[at:at + 64])
        if shell:
            lines.append(int(shell.group(1)))
            at += 64
            continue
        before, entry, after = data[at:at + 64], data[at + 64:at + 128], data[at + 128:at + 192]
        m = ENTRY.fullmatch(entry)
        assert before == SEP and after == SEP and m, f"{log.name}: torn at {at}: {data[at:at + 192]!r}"
        runs.append(int(m.group(1)))
        at += 192
    return runs, lines


# Nodes noting at the same moment wait for one another as DOS's sharing
# retry does: every note lands whole, none is refused, even with a shell
# appending to the log beside them (whose lines all stay).
@pytest.mark.parametrize("count,node_count,shell", [(200, 1, False), (50, 5, False), (200, 1, True)],
                         ids=["200 on one log", "50 on five node logs", "200 beside a shell's appends"])
def test_simultaneous_runs_all_land_whole(host_tree, logscrib_bin, count, node_count, shell):
    host_tree.config("CALLER")
    logs = {f"CALLER{n}": host_tree.log(f"CALLER{n}") for n in range(1, node_count + 1)}
    nodes = [str(1 + i % node_count) for i in range(count)]
    appender = subprocess.Popen(["/bin/sh", "-c", SHELL_APPENDER], cwd=host_tree.root,
                                env={"PATH": "/usr/bin:/bin", "PAD": "-" * 49}) if shell else None
    try:
        results = start_all(logscrib_bin, host_tree.root, nodes)
    finally:
        if appender:
            (host_tree.root / "stop").touch()
            appender.wait(timeout=30)
    assert [r for r in results if r != (0, b"", b"")] == []
    for name, log in logs.items():
        runs, lines = records_in(log)
        assert sorted(runs) == [i for i in range(count) if f"CALLER{nodes[i]}" == name], name
        if shell:
            assert lines == list(range(int((host_tree.root / "count").read_text()))), "a shell line was lost"


def test_a_shell_appending_beside_the_notes_loses_nothing(host_tree, run_logscrib):
    # A writer that takes no share locks appends between the note's open and
    # its write; each note must land after those bytes, never over them.
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1")
    shell = subprocess.Popen(["/bin/sh", "-c", SHELL_APPENDER], cwd=host_tree.root,
                             env={"PATH": "/usr/bin:/bin", "PAD": "-" * 49})
    try:
        for i in range(200):
            r = run_logscrib(f"note{i}", cwd=host_tree.root, env={"PCBNODE": "1"})
            assert (r.returncode, r.stdout) == (0, b""), i
    finally:
        (host_tree.root / "stop").touch()
        shell.wait(timeout=30)
    appended = int((host_tree.root / "count").read_text())
    data = log.read_bytes()
    assert len(data) == 64 * (appended + 200)
    shell_lines, notes = [], []
    for at in range(0, len(data), 64):
        record = data[at:at + 64]
        m = SHELL_LINE.fullmatch(record) or NOTE.fullmatch(record)
        assert m, f"torn record at {at}: {record!r}"
        (shell_lines if m.re is SHELL_LINE else notes).append(int(m.group(1)))
    assert shell_lines == list(range(appended)), "a line the shell appended was lost"
    assert notes == list(range(200))


# A writer as most DOS programs are: no locks, each line opened, put at the
# end as it stood at the open (a seek, then a write at that position), and
# closed, two thousand lines a second, while notes start. Any note that says it
# landed must still be there: the lease test and the write lease keep notes
# out of the writer's open-to-write window.
RACER = r"""
import os, sys, time
path, stop = sys.argv[1], sys.argv[2]
i = 0
while not os.path.exists(stop):
    fd = os.open(path, os.O_WRONLY)
    at = os.lseek(fd, 0, os.SEEK_END)
    os.pwrite(fd, b"racer %06d " % i + b"-" * 49 + b"\r\n", at)
    os.close(fd)
    i += 1
    time.sleep(0.0005)
"""
RACER_LINE = re.compile(rb"racer (\d{6}) -{49}\r\n")


def test_notes_racing_a_writer_that_writes_where_it_opened(host_tree, logscrib_bin):
    host_tree.config("CALLER")
    log = host_tree.log("CALLER1")
    stop = host_tree.root / "stop"
    racer = subprocess.Popen([sys.executable, "-c", RACER, str(log), str(stop)])
    try:
        results = start_all(logscrib_bin, host_tree.root, ["1"] * 200)
    finally:
        stop.touch()
        assert racer.wait(timeout=60) == 0
    landed = {i for i, r in enumerate(results) if r[0] == 0}
    assert [r for r in results if r[0] not in (0, 1) or r[2]] == []
    data = log.read_bytes()
    notes, racers, torn, at = set(), [], [], 0
    while at < len(data):
        m = RACER_LINE.fullmatch(data[at:at + 64])
        if m:
            racers.append(int(m.group(1)))
            at += 64
        elif data[at:at + 64] == SEP and ENTRY.fullmatch(data[at + 64:at + 128]) and data[at + 128:at + 192] == SEP:
            notes.add(int(ENTRY.fullmatch(data[at + 64:at + 128]).group(1)))
            at += 192
        else:
            torn.append(data[at:at + 64])
            at += 64
    # While other notes hold the log open no write lease can be had, and the
    # racer may write a line over part of a note from a position it took
    # before it: what is left of that note is its own lines, and the note is
    # whole again later. Nothing else may stand torn, and no racer line goes.
    def remnant(block):
        m = ENTRY.fullmatch(block)
        return block == SEP or (m is not None and int(m.group(1)) in notes)

    assert sorted(landed - notes) == []
    assert [b for b in torn if not remnant(b)] == []
    assert racers == list(range(len(racers)))
