#!/usr/bin/env python3
"""How long "go movetime N" takes from the command to the "bestmove" line,
through the real binary, alone or as a job of several processes.

usage: bench/movetime_spread.py [build dir] [processes] [runs...]

Processes: 0 starts the binary directly, N (default 1) a job of N under mpiexec.

Without runs it does the three measurements of a fixed time per move: four
positions twice each at "go movetime 1000", the same at "go movetime 300",
and the first 150 positions of tests/data/wac.epd at "go movetime 100". A run
is written MS:POSITIONS:REPEATS (POSITIONS "four" or "wac"), for example
bench/movetime_spread.py build 2 200:four:3. Time it only on a quiet machine.
"""
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(__file__))
from engine_job import MPIEXEC, Job, data_path, read_epd  # noqa: E402

FOUR = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
]


def positions(kind):
    if kind == "four":
        return FOUR
    return read_epd(data_path("wac.epd"), 150)


def measure(job, fens, movetime, repeats):
    """Milliseconds from each "go" to its "bestmove"."""
    times = []
    for _ in range(repeats):
        for fen in fens:
            elapsed, _ = job.search("position fen " + fen, "go movetime %d" % movetime)
            times.append(elapsed * 1000.0)
    return times


def summary(movetime, times):
    early = sum(1 for t in times if t < 0.9 * movetime)
    late = sum(1 for t in times if t > movetime)
    return ("go movetime %d: %d searches, min %.0f  mean %.0f  max %.0f ms, %d before %.0f ms, %d after %d ms\n  %s"
            % (movetime, len(times), min(times), statistics.mean(times), max(times), early, 0.9 * movetime, late,
               movetime, " ".join("%.0f" % t for t in times)))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    processes = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    runs = sys.argv[3:] or ["1000:four:2", "300:four:2", "100:wac:1"]
    binary = os.path.join(build, "quorrel")
    command = [binary] if processes == 0 else [MPIEXEC, "-n", str(processes), binary]
    job = Job(command)
    job.start([("OwnBook", "false")])
    print("%s, %d process(es)" % (binary, max(processes, 1)))
    for run in runs:
        movetime, kind, repeats = run.split(":")
        print(summary(int(movetime), measure(job, positions(kind), int(movetime), int(repeats))), flush=True)
    job.finish()


if __name__ == "__main__":
    main()
