#!/usr/bin/env python3
"""What each added process buys: time to depth, node overhead and where the time goes.

    bench/scaling.py [--processes 1,2,4,8] [--hosts K] [--latency-us N[,N...]] [--depth D]
                     [--positions FILE] [--count N] [--binary build/quorrel]
                     [--reference /usr/games/glaurung] [--reference-threads 1,2]
                     [--option "Name=Value" ...] [--plot scaling.png] [--no-pause]

Every configuration's engine is started once and kept running; for each
position the configurations take turns (in an order that rotates from one
position to the next), so that the machine's drift falls on all of them
alike. A job waits stopped (SIGSTOP) while the others search, so that the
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
rank's time in searches) and node rate, from the job's log-off lines. The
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
from uci_job import Job, read_epd  # noqa: E402

SHARES = re.compile(r"\s+(\d+):INFO time shares: own search ([\d.]+) s, work items ([\d.]+) s, waiting for slaves "
                    r"([\d.]+) s, waiting for work ([\d.]+) s, messages ([\d.]+) s, idle ([\d.]+) s, nodes (\d+)")
HELP = re.compile(r"\s+(\d+):INFO help while waiting: (\d+) requests, (\d+) items searched \((\d+) ended")
TRAFFIC = re.compile(r"\s+(\d+):INFO hash table broadcast: (\d+) chunks sent in (\d+) messages of (\d+) bytes")
INFO_NODES = re.compile(r"^info .*\bnodes (\d+)")
SHARE_NAMES = ("own search", "work items", "waiting for slaves", "waiting for work", "messages")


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
        self.job = None

    def start(self):
        self.job = Job(self.command, self.env)
        self.job.start(self.options)

    def search(self, fen, depth, pause):
        job = self.job
        job.resume()
        job.send("ucinewgame")
        job.send("position fen " + fen)
        job.send("isready")
        job.wait_for("readyok")
        first = len(job.lines)
        start = time.monotonic()
        job.send("go depth %d" % depth)
        job.wait_for("bestmove")
        elapsed = time.monotonic() - start
        if pause:
            # The root master invites the others to idle after its best move:
            # they settle before the job stops, so that no rank is stopped
            # while it still counts its time as waiting for work.
            job.send("isready")
            job.wait_for("readyok")
            time.sleep(0.02)
            job.pause()
        nodes = 0
        for line in job.lines[first:]:
            if m := INFO_NODES.match(line):
                nodes = int(m.group(1))
        self.times.append(elapsed)
        self.nodes.append(nodes)
        return elapsed, nodes


def quorrel_config(binary, processes, hosts, latency, options, variant=""):
    env = dict(os.environ)
    command = ["mpiexec.mpich"]
    if hosts > 1:
        env["MPIR_CVAR_NOLOCAL"] = "1"
        env["UCX_TLS"] = "tcp,self"
        if latency > 0:
            env["QUORREL_SIMULATED_LATENCY_US"] = str(latency)
        per_host = [processes // hosts + (1 if h < processes % hosts else 0) for h in range(hosts)]
        groups = []
        for host, count in enumerate(per_host):
            if count > 0:
                groups.append(["-n", str(count), "-env", "QUORREL_PROCESSOR_NAME", "h%d" % host, binary])
        for i, group in enumerate(groups):
            if i > 0:
                command.append(":")
            command.extend(group)
        name = "%dp/%dh" % (processes, hosts) + ("@%dus" % latency if latency > 0 else "")
    else:
        command.extend(["-n", str(processes), binary])
        name = "%dp" % processes
    opts = [("OwnBook", "false"), ("Log To Stdout", "true")] + options
    return Config(name + (" " + variant if variant else ""), command, env, processes, opts, latency=latency)


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def rank_report(config):
    """Per rank: its time shares (of its time in searches), node rate, help lines; and the broadcast traffic."""
    ranks = {}
    traffic = []
    for line in config.job.lines:
        if m := SHARES.search(line):
            values = [float(m.group(i)) for i in range(2, 7)]
            ranks.setdefault(int(m.group(1)), {})["shares"] = values
            ranks[int(m.group(1))]["idle"] = float(m.group(7))
            ranks[int(m.group(1))]["nodes"] = int(m.group(8))
        elif m := HELP.search(line):
            ranks.setdefault(int(m.group(1)), {})["help"] = (int(m.group(2)), int(m.group(3)), int(m.group(4)))
        elif m := TRAFFIC.search(line):
            traffic.append((int(m.group(1)), int(m.group(3)), int(m.group(4))))
    return ranks, traffic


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
    args = parser.parse_args()
    plotting = ensure_matplotlib()

    options = [tuple(o.split("=", 1)) for o in args.option]
    fens = read_epd(args.positions)
    if args.count > 0:
        fens = fens[:args.count]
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
    for config in everything:
        config.start()
        if not args.no_pause:
            config.job.pause()

    print("depth %d, %d positions from %s, %s" % (args.depth, len(fens), args.positions,
                                                   " ".join("%s=%s" % o for o in options) or "defaults"), flush=True)
    for index, fen in enumerate(fens):
        order = everything[index % len(everything):] + everything[:index % len(everything)]
        cells = {}
        for config in order:
            elapsed, nodes = config.search(fen, args.depth, not args.no_pause)
            cells[config.name] = "%.2f" % elapsed
        print("pos %2d  " % (index + 1) + "  ".join("%s %s" % (c.name, cells[c.name]) for c in everything), flush=True)

    for config in everything:
        config.job.finish()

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
          ", ".join(SHARE_NAMES))
    for config in configs:
        ranks, traffic = rank_report(config)
        for rank in sorted(ranks):
            r = ranks[rank]
            if "shares" not in r:
                continue
            busy = sum(r["shares"])
            if sum(r["shares"][:4]) == 0:
                print("%-24s rank %2d  stands by" % (config.name, rank))
                continue
            shares = " ".join("%5.1f%%" % (100 * s / busy if busy else 0) for s in r["shares"])
            working = r["shares"][0] + r["shares"][1]
            rate = r["nodes"] / working / 1e6 if working > 0 else 0.0
            help_text = ""
            if "help" in r:
                help_text = "  help %d asked, %d searched, %d ended" % r["help"]
            print("%-24s rank %2d  %s  %.2f Mn/s%s" % (config.name, rank, shares, rate, help_text))
        if traffic:
            seconds = sum(config.times)
            for rank, messages, size in traffic:
                print("%-24s rank %2d  table broadcast %.0f messages/s, %.1f KB/s" % (
                    config.name, rank, messages / seconds, size / 1024.0 / seconds))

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
