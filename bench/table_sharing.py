#!/usr/bin/env python3
"""Table sharing in jobs of several processes.

1. Memory: a job of two processes on one host with "Hash" N searches; while it
   searches, the proportional set size (Pss, /proc/<pid>/smaps_rollup) of both
   ranks is read, with the Pss of the transposition-table segment alone
   (/proc/<pid>/smaps). Two private tables would take 2 x N MB.
2. Broadcast traffic: a job of two simulated hosts of two ranks each searches
   for a fixed time; every rank's "INFO hash table broadcast" line at the end
   gives the chunks, messages and bytes it sent, per second of search.

usage: bench/table_sharing.py [path/to/quorrel] [hash MB] [search seconds]
"""
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_job import MPIEXEC, Job, quorrel_command, rank_statistics, ranks_of  # noqa: E402

binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(__file__), "..", "build", "quorrel"))
hash_mb = int(sys.argv[2]) if len(sys.argv) > 2 else 256
seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 10


def pss_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def segment_pss_kb(pid, tag):
    """Segment name and Pss of the transposition-table mapping (key 5997)."""
    name, pss, inside = None, 0, False
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                inside = "SharedMemory_Id_" in line and tag in line and line.rstrip().endswith("_5997")
                if inside:
                    name = line.split()[-1]
            elif inside and line.startswith("Pss:"):
                pss += int(line.split()[1])
    return name, pss


def memory():
    tag = "pss%d" % os.getpid()
    with tempfile.TemporaryDirectory() as cwd:
        engine = Job([MPIEXEC, "-n", "2", binary], dict(os.environ, QUORREL_PROCESSOR_NAME=tag), cwd)
        engine.start([("Hash", hash_mb)])
        engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6")
        engine.send("go movetime %d" % (seconds * 1000))
        time.sleep(seconds / 2)
        ranks = ranks_of(engine.proc.pid)
        rows = []
        for pid, rank in sorted(ranks.items(), key=lambda item: item[1]):
            name, segment = segment_pss_kb(pid, tag)
            rows.append((rank, pid, pss_kb(pid), name, segment))
        engine.wait_for("bestmove")
        engine.finish()
    print("memory: mpiexec -n 2, Hash %d, read %ds into a %ds search" % (hash_mb, seconds // 2, seconds))
    for rank, pid, total, name, segment in rows:
        print("  rank %d (pid %d): Pss %.1f MB, of it the table segment %.1f MB (%s)"
              % (rank, pid, total / 1024, segment / 1024, name))
    names = {row[3] for row in rows}
    print("  same segment mapped by both: %s" % ("yes" if len(names) == 1 and None not in names else "NO"))
    print("  Pss of both together: %.1f MB (table segments %.1f MB), two private tables: %d MB"
          % (sum(r[2] for r in rows) / 1024, sum(r[4] for r in rows) / 1024, 2 * hash_mb))


def traffic():
    tag = "bcast%d" % os.getpid()
    with tempfile.TemporaryDirectory() as cwd:
        os.mkdir(os.path.join(cwd, "Error"))
        command, env = quorrel_command(binary, 4, hosts=2, host_prefix=tag, tcp=False)
        engine = Job(command, env, cwd)
        engine.start([("Log To Common File", "true")])
        engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6")
        begin = time.time()
        engine.send("go movetime %d" % (seconds * 1000))
        engine.wait_for("bestmove")
        elapsed = time.time() - begin
        engine.finish()
        with open(os.path.join(cwd, "Error", "SLog_9999.txt"), errors="replace") as log:
            ranks = rank_statistics(log)
    rows = [(rank, [r.broadcast[k] for k in ("chunks_sent", "messages", "bytes", "chunks_received", "entries_stored")])
            for rank, r in sorted(ranks.items()) if r.broadcast]
    print("broadcast: two simulated hosts of two ranks, Hash default, chunks of 64, min depth 4, %.1f s of search"
          % elapsed)
    for rank, (chunks, messages, sent, received, stored) in rows:
        print("  rank %d: %d chunks sent in %d messages (%d bytes), %d chunks received, %d entries stored"
              % (rank, chunks, messages, sent, received, stored))
    messages = sum(r[1][1] for r in rows)
    sent = sum(r[1][2] for r in rows)
    print("  job: %.1f messages/s, %.1f KB/s" % (messages / elapsed, sent / elapsed / 1024))


memory()
traffic()
