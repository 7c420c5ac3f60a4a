#!/usr/bin/env python3
"""What each added process buys: time to depth, node overhead and where the time goes.

    bench/scaling.py [--processes 1,2,4,8] [--hosts K] [--latency-us N[,N...]] [--depth D]
                     [--positions FILE] [--count N] [--binary build/quorrel]
                     [--reference /usr/games/glaurung] [--reference-threads 1,2]
                     [--option "Name=Value" ...] [--variant "NAME:Opt=Val;..."] [--build NAME=PATH]
                     [--fresh] [--iterations] [--plot scaling.png] [--no-pause]

Every configuration's engine is started once and kept running; for each
position the configurations take turns (in an order that rotates from one
position to the next), so that the machine's drift falls on all of them
alike (--fresh starts a job of its own for every search instead: a fresh
table, and final statistics of that search alone). A job waits stopped (SIGSTOP) while the others search, so that the
polls of idle jobs take no processor time from the one being timed
(--no-pause keeps them running). Each search is "ucinewgame", the
position, "isready", then "go depth D", timed from "go" to "bestmove".

Configurations: one Quorrel job per entry of --processes; with --hosts K
the ranks of each job are spread over K simulated hosts (processor names
h0..h<K-1>, as evenly as they go) that talk over MPICH's TCP path, and with
--latency-us each latency given makes one job per process count
(QUORREL_SIMULATED_LATENCY_US). A reference engine (--reference, glaurung by
default when installed) runs with each of --reference-threads, and its
speedup is given against its own first entry.

Printed per configuration: the speedup (geometric mean over the positions of
time(reference) / time), the efficiency (speedup / processes), the node
overhead (all nodes / the reference's), and each rank's time shares (own
search, work items, waiting for slaves, waiting for work, messages; of the
rank's time in searches) and node rate, from the job's log-off lines, with
the work items the non root masters started, finished and aborted (a started
item that is neither is lost) and their share of the nodes. --iterations adds
the time to each iteration's depth (median over the positions, from the
engine's "info depth" lines) per configuration. The
Quorrel reference is the configuration of the fewest processes on one host
(a job of 1 process unless --processes says otherwise). With matplotlib
(Debian's python3-matplotlib: run the script with /usr/bin/python3, or it
re-runs itself so) it writes a plot of speedup and efficiency against
processes, and of speedup against latency when several latencies are given.
"""
import argparse
import math
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_job import (SHARE_NAMES, Job, counter_sum, last_nodes, lost_work_items, median,  # noqa: E402
                        quorrel_command, rank_statistics, read_epd)

ITERATION = re.compile(r"^info depth (\d+) seldepth \d+ time (\d+) ")
BUSY_SHARES = SHARE_NAMES[:-1]


def ensure_matplotlib():
    """True when matplotlib can be imported, re-running the script under Debian's python otherwise."""
    try:
        import matplotlib  # noqa: F401
        return True
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system) \
                and not os.environ.get("QUORREL_SCALING_REEXEC"):
            os.environ["QUORREL_SCALING_REEXEC"] = "1"
            os.execv(system, [system] + sys.argv)
        return False


class Config:
    def __init__(self, name, command, env, processes, options, quorrel=True, latency=0):
        self.name = name
        self.command = command
        self.env = env
        self.processes = processes
        self.options = options
        self.quorrel = quorrel
        self.latency = latency
        self.times = []
        self.nodes = []
        self.iterations = []  # per search: depth -> engine milliseconds
        self.lines = []       # the lines of the jobs that have ended (--fresh)
        self.job = None

    def start(self):
        self.job = Job(self.command, self.env)
        self.job.start(self.options)

    def search(self, fen, depth, pause, fresh):
        if fresh:
            self.start()
        job = self.job
        job.resume()
        first = len(job.lines)
        elapsed, _ = job.search("position fen " + fen, "go depth %d" % depth)
        if fresh:
            job.finish()
        elif pause:
            # The root master invites the others to idle after its best move:
            # they settle before the job stops, so that no rank is stopped
            # while it still counts its time as waiting for work.
            job.ready()
            time.sleep(0.02)
            job.pause()
        searched = job.lines[first:]
        self.times.append(elapsed)
        self.nodes.append(last_nodes(searched))
        self.iterations.append({int(m.group(1)): int(m.group(2)) for m in map(ITERATION.match, searched) if m})
        if fresh:
            self.lines.extend(job.lines)
        return elapsed

    def finish(self):
        if self.job is not None and self.job.proc.poll() is None:
            self.job.finish()
            self.lines.extend(self.job.lines)


def quorrel_config(binary, processes, hosts, latency, options, variant=""):
    command, env = quorrel_command(binary, processes, hosts, latency)
    if hosts > 1:
        name = "%dp/%dh" % (processes, hosts) + ("@%dus" % latency if latency > 0 else "")
    else:
        name = "%dp" % processes
    opts = [("OwnBook", "false"), ("Log To Stdout", "true")] + options
    return Config(name + (" " + variant if variant else ""), command, env, processes, opts, latency=latency)


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", default="build/quorrel")
    parser.add_argument("--processes", default="1,2,4,8")
    parser.add_argument("--hosts", type=int, default=1)
    parser.add_argument("--latency-us", default="0", help="comma-separated one-way latencies (with --hosts > 1)")
    parser.add_argument("--depth", type=int, default=13)
    parser.add_argument("--positions", default="tests/data/bratko-kopec.epd")
    parser.add_argument("--count", type=int, default=0, help="first N positions (0: all)")
    parser.add_argument("--reference", default="/usr/games/glaurung")
    parser.add_argument("--reference-threads", default="1,2", help="empty: no reference engine")
    parser.add_argument("--option", action="append", default=[], help="Name=Value for every Quorrel job")
    parser.add_argument("--build", action="append", default=[],
                        help="NAME=PATH: the same jobs of another Quorrel binary, in the same run")
    parser.add_argument("--variant", action="append", default=[],
                        help="NAME:Opt=Val;Opt=Val: more jobs of every process count above 1 with these options")
    parser.add_argument("--plot", default="scaling.png")
    parser.add_argument("--no-pause", action="store_true", help="idle jobs keep running while another one searches")
    parser.add_argument("--fresh", action="store_true", help="a job of its own for every search")
    parser.add_argument("--iterations", action="store_true", help="time to each iteration's depth")
    args = parser.parse_args()
    plotting = ensure_matplotlib()

    options = [tuple(o.split("=", 1)) for o in args.option]
    fens = read_epd(args.positions, args.count)
    process_counts = [int(p) for p in args.processes.split(",")]
    latencies = [int(x) for x in args.latency_us.split(",")] if args.hosts > 1 else [0]

    configs = []
    if args.hosts > 1 and 1 not in process_counts:
        configs.append(quorrel_config(args.binary, 1, 1, 0, options))
    for p in process_counts:
        if args.hosts > 1 and p > 1:
            for latency in latencies:
                configs.append(quorrel_config(args.binary, p, args.hosts, latency, options))
        else:
            configs.append(quorrel_config(args.binary, p, 1, 0, options))
    for variant in args.variant:
        name, _, text = variant.partition(":")
        extra = [tuple(o.split("=", 1)) for o in text.split(";") if o]
        for p in process_counts:
            if p > 1:
                for latency in latencies:
                    configs.append(quorrel_config(args.binary, p, args.hosts if args.hosts > 1 else 1,
                                                  latency if args.hosts > 1 else 0, options + extra, name))
    for build in args.build:
        name, _, path = build.partition("=")
        for p in process_counts:
            for latency in (latencies if args.hosts > 1 and p > 1 else [0]):
                hosts = args.hosts if args.hosts > 1 and p > 1 else 1
                configs.append(quorrel_config(path, p, hosts, latency, options, name))
    references = []
    if args.reference_threads and os.path.exists(args.reference):
        for threads in [int(t) for t in args.reference_threads.split(",")]:
            ref = Config("%s T%d" % (os.path.basename(args.reference), threads), [args.reference], None, threads,
                         [("Threads", str(threads)), ("OwnBook", "false"), ("Hash", "16")], quorrel=False)
            references.append(ref)
    everything = configs + references
    pause = not args.no_pause and not args.fresh
    try:
        for config in everything:
            if not args.fresh:
                config.start()
            if pause:
                config.job.pause()

        print("depth %d, %d positions from %s, %s" % (args.depth, len(fens), args.positions,
                                                       " ".join("%s=%s" % o for o in options) or "defaults"),
              flush=True)
        for index, fen in enumerate(fens):
            order = everything[index % len(everything):] + everything[:index % len(everything)]
            cells = {}
            for config in order:
                cells[config.name] = "%.2f" % config.search(fen, args.depth, pause, args.fresh)
            print("pos %2d  " % (index + 1) + "  ".join("%s %s" % (c.name, cells[c.name]) for c in everything),
                  flush=True)
    except BaseException:
        # A job that failed (or an interrupted run) must not leave the others
        # behind, stopped and holding their segments.
        for config in everything:
            if getattr(config, "job", None) is not None:
                config.job.finish(timeout=30)
        raise

    for config in everything:
        config.finish()

    base = min(configs, key=lambda c: (c.processes, c.latency))
    print()
    print("%-24s %8s %10s %9s  %s" % ("config", "speedup", "efficiency", "overhead", "time (s)"))
    rows = []
    for config in configs:
        speedup = geometric_mean([b / t for b, t in zip(base.times, config.times)])
        overhead = sum(config.nodes) / max(1, sum(base.nodes))
        rows.append((config, speedup, overhead))
        print("%-24s %8.3f %10.3f %9.3f  %8.1f" % (config.name, speedup, speedup / config.processes, overhead,
                                                    sum(config.times)))
    if references:
        ref_base = references[0]
        for ref in references:
            speedup = geometric_mean([b / t for b, t in zip(ref_base.times, ref.times)])
            print("%-24s %8.3f %10.3f %9.3f  %8.1f" % (ref.name, speedup, speedup / ref.processes,
                                                        sum(ref.nodes) / max(1, sum(ref_base.nodes)), sum(ref.times)))

    print()
    print("time shares of each rank's time in searches (%s), node rate while searching or helping" %
          ", ".join(BUSY_SHARES))
    for config in configs:
        ranks = rank_statistics(config.lines)
        for rank in sorted(ranks):
            r = ranks[rank]
            if not r.shares:
                continue
            busy = r.busy_seconds()
            if sum(r.shares.get(name, 0.0) for name in BUSY_SHARES[:4]) == 0:
                print("%-24s rank %2d  stands by" % (config.name, rank))
                continue
            shares = " ".join("%5.1f%%" % (100 * r.shares.get(name, 0.0) / busy if busy else 0) for name in BUSY_SHARES)
            working = r.shares.get("own search", 0.0) + r.shares.get("work items", 0.0)
            rate = r.share_nodes / working / 1e6 if working > 0 else 0.0
            help_text = "  help %d asked, %d searched, %d ended" % r.help[:3] if r.help else ""
            print("%-24s rank %2d  %s  %.2f Mn/s%s" % (config.name, rank, shares, rate, help_text))
        seconds = sum(config.times)
        for rank in sorted(ranks):
            if ranks[rank].broadcast:
                b = ranks[rank].broadcast
                print("%-24s rank %2d  table broadcast %.0f messages/s, %.1f KB/s" % (
                    config.name, rank, b["messages"] / seconds, b["bytes"] / 1024.0 / seconds))

    print()
    print("work items of the non root masters: started/finished/aborted, lost, share of the job's nodes")
    for config in configs:
        ranks = rank_statistics(config.lines)
        if config.processes < 2:
            continue
        # The time-shares line counts the nodes of every position the job searched.
        others = sum(r.share_nodes or 0 for rank, r in ranks.items() if rank > 0)
        everyone = others + (ranks[0].share_nodes or 0 if 0 in ranks else 0)
        print("%-24s %d/%d/%d  lost %d  %.3f" % (
            config.name, counter_sum(ranks, "nTotalWorkStartedCount"), counter_sum(ranks, "nTotalWorkFinishedCount"),
            counter_sum(ranks, "nTotalWorkAbortedCount"), lost_work_items(ranks), others / everyone if everyone else 0))

    if args.iterations:
        depths = sorted({d for c in everything for it in c.iterations for d in it})
        print()
        print("time to each iteration's depth, ms (median over the positions that reached it)")
        print("%5s  " % "depth" + "  ".join("%10s" % c.name[:10] for c in everything))
        for d in depths:
            cells = []
            for c in everything:
                reached = [it[d] for it in c.iterations if d in it]
                cells.append("%10.0f" % median(reached) if reached else "%10s" % "-")
            print("%5d  " % d + "  ".join(cells))

    if plotting and args.plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        by_latency = {}
        for config, speedup, _ in rows:
            by_latency.setdefault(config.latency, []).append((config.processes, speedup))
        figures = 2 if len(latencies) > 1 else 1
        fig, axes = plt.subplots(1, figures + 1, figsize=(5 * (figures + 1), 4))
        for latency, points in sorted(by_latency.items()):
            points.sort()
            label = "Quorrel" + (" %d us" % latency if args.hosts > 1 else "")
            axes[0].plot([p for p, _ in points], [s for _, s in points], "o-", label=label)
            axes[1].plot([p for p, _ in points], [s / p for p, s in points], "o-", label=label)
        top = max(process_counts)
        axes[0].plot([1, top], [1, top], ":", color="gray", label="ideal")
        axes[0].set_xlabel("processes")
        axes[0].set_ylabel("speedup (time to depth %d)" % args.depth)
        axes[1].set_xlabel("processes")
        axes[1].set_ylabel("efficiency")
        axes[1].set_ylim(0, 1.1)
        for ax in axes[:2]:
            ax.legend()
            ax.grid(True, alpha=0.3)
        if figures == 2:
            for p in sorted(set(c.processes for c, _, _ in rows if c.processes > 1)):
                points = sorted((c.latency, s) for c, s, _ in rows if c.processes == p)
                axes[2].plot([x for x, _ in points], [s for _, s in points], "o-", label="%d processes" % p)
            axes[2].set_xlabel("simulated one-way latency (us)")
            axes[2].set_ylabel("speedup")
            axes[2].set_ylim(0, max(s for _, s, _ in rows) * 1.1)
            axes[2].legend()
            axes[2].grid(True, alpha=0.3)
        fig.suptitle("Quorrel, %d positions, depth %d, %d host%s" % (len(fens), args.depth, args.hosts,
                                                                   "s" if args.hosts > 1 else ""))
        fig.tight_layout()
        fig.savefig(args.plot, dpi=100)
        print("\nplot written to %s" % args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
