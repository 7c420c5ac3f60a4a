#!/usr/bin/env python3
"""Kills a random rank of a supervised job every MIN..MAX seconds, for a match
under quorrel-supervise, and reports the restarts.

usage: bench/kill_ranks.py PID [SUPERVISOR_LOG] [min seconds] [max seconds]

PID is the supervisor or a process above it (the match harness): the first
quorrel-supervise process at or below it is watched, and a random rank of its
job (a process with PMI_RANK in its environment) gets SIGKILL every 15 to 30
seconds by default, until the supervisor ends. SUPERVISOR_LOG is where its
standard error goes; the restarts and the time each took are read from it at
the end. For the match of the supervised two-process engine against the
one-process engine:

    : > /tmp/supervise.log
    python3 bench/match.py \\
      "sh -c 'exec build/quorrel-supervise -- mpiexec.mpich -n 2 build/quorrel 2>>/tmp/supervise.log'" \\
      build/quorrel 20 10 0.1 &
    python3 bench/kill_ranks.py $! /tmp/supervise.log
"""
import os
import random
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_job import process_tree, ranks_of  # noqa: E402


def supervisor_of(root):
    for pid in process_tree(root):
        try:
            with open("/proc/%d/comm" % pid) as comm:
                if comm.read().startswith("quorrel-supervi"):
                    return pid
        except OSError:
            pass
    return None


def ranks(supervisor):
    return list(ranks_of(supervisor))


def main():
    root = int(sys.argv[1])
    log = sys.argv[2] if len(sys.argv) > 2 else None
    low = float(sys.argv[3]) if len(sys.argv) > 3 else 15.0
    high = float(sys.argv[4]) if len(sys.argv) > 4 else 30.0
    supervisor = None
    for _ in range(600):
        supervisor = supervisor_of(root)
        if supervisor:
            break
        time.sleep(0.1)
    if not supervisor:
        raise SystemExit("no quorrel-supervise below %d" % root)
    kills = 0
    while os.path.exists("/proc/%d" % supervisor):
        deadline = time.monotonic() + random.uniform(low, high)
        while time.monotonic() < deadline and os.path.exists("/proc/%d" % supervisor):
            time.sleep(0.2)
        victims = ranks(supervisor)
        if not victims:
            continue
        victim = random.choice(victims)
        try:
            os.kill(victim, signal.SIGKILL)
            kills += 1
            print("%s kill %d: process %d" % (time.strftime("%H:%M:%S"), kills, victim), flush=True)
        except ProcessLookupError:
            pass
    print("kills: %d" % kills)
    if log:
        with open(log) as f:
            took = [int(m.group(1)) for m in re.finditer(r"restart \d+: the engine is ready again after (\d+) ms", f.read())]
        print("restarts: %d" % len(took))
        if took:
            print("restart times (ms): %s; mean %.0f, max %d" % (" ".join(map(str, took)), sum(took) / len(took), max(took)))


if __name__ == "__main__":
    main()
