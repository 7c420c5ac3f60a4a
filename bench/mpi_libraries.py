#!/usr/bin/env python3
"""Time to depth of the same engine built against two MPI libraries, in one run.

    bench/mpi_libraries.py [--depth 10] [--processes 2] [--count 0]
                           [--mpich build] [--openmpi build-openmpi]

Both jobs (MPICH's build under mpiexec.mpich, Open MPI's under
mpiexec.openmpi) are started once and kept running; for every Bratko-Kopec
position each searches to --depth in turn, the other job stopped (SIGSTOP)
meanwhile, the order alternating between positions. Prints the median and
the geometric mean of the per-position ratio (Open MPI / MPICH) and each
rank's time shares. Time it on a quiet machine.
"""
import argparse
import math
import os

from engine_job import Job, SHARE_NAMES, data_path, median, rank_statistics, read_epd


def open_mpi_environment():
    env = dict(os.environ)
    # Open MPI refuses root and more ranks than cores unless told.
    env.update(OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", OMPI_MCA_rmaps_base_oversubscribe="1")
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--depth", type=int, default=10)
    parser.add_argument("--processes", type=int, default=2)
    parser.add_argument("--count", type=int, default=0, help="the first K positions (0: all 24)")
    parser.add_argument("--mpich", default="build")
    parser.add_argument("--openmpi", default="build-openmpi")
    args = parser.parse_args()
    fens = read_epd(data_path("bratko-kopec.epd"), args.count)
    n = str(args.processes)
    jobs = {
        "MPICH": Job(["mpiexec.mpich", "-n", n, os.path.join(args.mpich, "quorrel")], name="MPICH"),
        "Open MPI": Job(["mpiexec.openmpi", "-n", n, os.path.join(args.openmpi, "quorrel")],
                        env=open_mpi_environment(), name="Open MPI"),
    }
    for job in jobs.values():
        job.start([("OwnBook", "false"), ("Log To Stdout", "true")])
        job.pause()
    times = {name: [] for name in jobs}
    names = list(jobs)
    for i, fen in enumerate(fens):
        for name in (names if i % 2 == 0 else names[::-1]):
            job = jobs[name]
            job.resume()
            seconds, _ = job.search("position fen " + fen, "go depth %d" % args.depth)
            job.pause()
            times[name].append(seconds)
        print("%2d  MPICH %7.3f s  Open MPI %7.3f s" % (i + 1, times["MPICH"][-1], times["Open MPI"][-1]), flush=True)
    ratios = [o / m for o, m in zip(times["Open MPI"], times["MPICH"])]
    print("depth %d, %d processes, %d positions" % (args.depth, args.processes, len(fens)))
    for name in names:
        print("%-8s total %.2f s, median %.3f s" % (name, sum(times[name]), median(times[name])))
    print("Open MPI / MPICH: median ratio %.3f, geometric mean %.3f, ratio of totals %.3f" % (
        median(ratios), math.exp(sum(math.log(r) for r in ratios) / len(ratios)),
        sum(times["Open MPI"]) / sum(times["MPICH"])))
    for name, job in jobs.items():
        job.finish()
        for rank, stats in sorted(rank_statistics(job.lines).items()):
            shares = ", ".join("%s %.3f s" % (s, stats.shares.get(s, 0.0)) for s in SHARE_NAMES)
            print("%-8s rank %d: %s" % (name, rank, shares))


if __name__ == "__main__":
    main()
