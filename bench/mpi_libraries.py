#!/usr/bin/env python3
"""Time to depth of engines built against different MPI libraries (or of
different builds), in one run.

    bench/mpi_libraries.py [--depth 10] [--processes 2] [--count 0]
                           [--job NAME=LAUNCHER:BUILD ...]

By default two jobs: "MPICH" (mpiexec.mpich:build) and "Open MPI"
(mpiexec.openmpi:build-openmpi). Every job is started once and kept running;
for every Bratko-Kopec position each searches to --depth in turn, the others
stopped (SIGSTOP) meanwhile, the order rotating between positions. Prints
each job's total and median, the per-position ratio to the first job (median,
geometric mean) and each rank's time shares. Time it on a quiet machine.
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
    parser.add_argument("--job", action="append", default=[], metavar="NAME=LAUNCHER:BUILD")
    args = parser.parse_args()
    jobs_given = args.job or ["MPICH=mpiexec.mpich:build", "Open MPI=mpiexec.openmpi:build-openmpi"]
    fens = read_epd(data_path("bratko-kopec.epd"), args.count)
    jobs = {}
    for job_text in jobs_given:
        name, rest = job_text.split("=", 1)
        launcher, build = rest.split(":", 1)
        env = open_mpi_environment() if "openmpi" in launcher else None
        jobs[name] = Job([launcher, "-n", str(args.processes), os.path.join(build, "quorrel")], env=env, name=name)
    for job in jobs.values():
        job.start([("OwnBook", "false"), ("Log To Stdout", "true")])
        job.pause()
    times = {name: [] for name in jobs}
    names = list(jobs)
    for i, fen in enumerate(fens):
        for name in names[i % len(names):] + names[:i % len(names)]:
            job = jobs[name]
            job.resume()
            seconds, _ = job.search("position fen " + fen, "go depth %d" % args.depth)
            job.pause()
            times[name].append(seconds)
        print("%2d  " % (i + 1) + "  ".join("%s %7.3f s" % (name, times[name][-1]) for name in names), flush=True)
    print("depth %d, %d processes, %d positions" % (args.depth, args.processes, len(fens)))
    for name in names:
        print("%-10s total %.2f s, median %.3f s" % (name, sum(times[name]), median(times[name])))
    first = names[0]
    for name in names[1:]:
        ratios = [o / m for o, m in zip(times[name], times[first])]
        print("%s / %s: median ratio %.3f, geometric mean %.3f, ratio of totals %.3f" % (
            name, first, median(ratios), math.exp(sum(math.log(r) for r in ratios) / len(ratios)),
            sum(times[name]) / sum(times[first])))
    for name, job in jobs.items():
        job.finish()
        for rank, stats in sorted(rank_statistics(job.lines).items()):
            shares = ", ".join("%s %.3f s" % (s, stats.shares.get(s, 0.0)) for s in SHARE_NAMES)
            print("%-8s rank %d: %s" % (name, rank, shares))


if __name__ == "__main__":
    main()
