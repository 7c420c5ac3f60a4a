#!/usr/bin/env python3
"""Time to depth of the real engine on a simulated cluster of up to 256 ranks.

    python3 bench/simulate.py --build build-sim --platform one-host|ethernet|infiniband \\
        --ranks 1,2,4,...,256 [--depth D] [--positions FILE] [--count K] \\
        [--mode modelled|benched] [--phases N] [--json OUT] [--plot OUT.png]

`build-sim` comes from `bash scripts/build.sh build-sim -DQUORREL_SIMULATION=ON`.
Every configuration is one simulation (smpirun) of the engine on the named
platform of bench/platforms/, searching every position to a depth that grows
with the number of ranks: D at 1 rank, one ply more at 2 and 4, two at 8 and
16, three at 32 and 64, four at 128 and 256 (a search of N ranks needs a tree
some N times larger than one rank's to keep them busy, and each ply gives
about three times the nodes). The speedup of a configuration is the geometric
mean of its positions' ratios against one rank at the same depth (one rank is
simulated at every depth used). Times are the engine's own simulated "time".

Modes: `modelled` (the default) charges every rank QUORREL_SIMULATED_NODE_NS per
node it searched, and every message its packing and unpacking, from the
constants of bench/platforms/calibration.json measured on the real machine:
two runs give the same figures, whatever the machine's load. `benched` lets
the simulator time the ranks' real computation instead (for cross-checks; it
varies with the load).

Deterministic is not stable: a parallel search's course depends on where the
ranks' periodic timers stand when it starts, and one "setoption" more before
the first search can change a configuration's sum by half. `--phases N` runs
each configuration of several ranks N times, run k with k more "setoption"s
before its first search, and counts each position's median time and nodes
(the time shares and traffic are the median run's).

Per configuration it prints the speedup, efficiency, node overhead (all nodes
/ one rank's), the time shares over every rank's time in searches (mean, min
and max of own search, work items, waiting for slaves, waiting for work,
messages), work requests per work item, messages and bytes sent per simulated
second per rank, and the real time the simulation took. The statistics come
from the ranks' own end-of-job log lines. The plot draws speedup against ranks
with the published reference points.
"""
import argparse
import json
import math
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_job import SHARE_NAMES, Job, median, rank_statistics, read_epd  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PLATFORMS = os.path.join(ROOT, "bench", "platforms")
RANKS_PER_HOST = {"one-host": 256, "ethernet": 2, "infiniband": 2, "tcp-loopback": 1}
HOST_SPEED = "1Gf"  # every platform's hosts; the simulator's reference speed is the same
# Published time-to-depth speedups, drawn beside the simulated ones.
# The shares of a rank's searching time (its idle time between searches left out).
SEARCH_SHARES = SHARE_NAMES[:-1]
REFERENCES = [(16, 11.1, "shared memory, 16 processors"), (256, 126, "256 transputers"),
              (256, 142, "256 transputers, later version"), (1024, 344, "1,024 transputers")]


# --- running a simulation ---------------------------------------------------

def depth_for(ranks, base):
    return base + (int(math.log2(ranks)) + 1) // 2


def simulator_settings(platform, ranks, mode, model, latency_us=0):
    """The simulator's options and the engine's environment for a mode."""
    # A job within one host looks for messages in shared memory, one across hosts on the network.
    probe = model["probe_s"]["one-host" if ranks <= RANKS_PER_HOST[platform] else "network"]
    cfg = ["smpi/host-speed:" + HOST_SPEED, "smpi/grow-injected-times:no", "smpi/iprobe:%g" % probe,
           "smpi/test:%g" % probe, "smpi/bw-factor:0:1", "smpi/lat-factor:0:1", "smpi/display-timing:yes"]
    env = dict(os.environ)
    env.pop("QUORREL_SIMULATED_NODE_NS", None)
    env.pop("QUORREL_SIMULATED_LATENCY_US", None)
    if latency_us > 0:
        env["QUORREL_SIMULATED_LATENCY_US"] = str(latency_us)
    if mode == "modelled":
        cfg += ["smpi/simulate-computation:no", "smpi/ois:0:%g:0" % model["pack_s"],
                "smpi/or:0:%g:0" % model["unpack_s"]]
        env["QUORREL_SIMULATED_NODE_NS"] = "%g" % model["node_ns"]
    return ["--cfg=" + c for c in cfg], env


def host_file(path, platform, ranks):
    per_host = RANKS_PER_HOST[platform]
    with open(path, "w") as hosts:
        for rank in range(ranks):
            hosts.write("node-%d\n" % (rank // per_host))


class Simulation(Job):
    """One configuration: the engine on `ranks` simulated ranks, fed UCI commands like a GUI."""

    def __init__(self, build, platform, ranks, mode, model, workdir, latency_us=0):
        hosts = os.path.join(workdir, "hosts-%s-%d" % (platform, ranks))
        host_file(hosts, platform, ranks)
        cfg, env = simulator_settings(platform, ranks, mode, model, latency_us)
        command = ["smpirun", "-np", str(ranks), "-platform", os.path.join(PLATFORMS, platform + ".xml"),
                   "-hostfile", hosts] + cfg + [os.path.join(build, "quorrel")]
        self.stderr = open(os.path.join(workdir, "simulator-%s-%d.log" % (platform, ranks)), "w")
        self.started = time.monotonic()
        super().__init__(command, env=env, cwd=workdir, stderr=self.stderr, new_session=True)
        self.start((("OwnBook", "false"), ("Log To Stdout", "true")))

    def search(self, fen, depth):
        """Simulated milliseconds and nodes of a search to `depth`, from the engine's last info line."""
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send("isready")
        self.wait_for("readyok")
        first = len(self.lines)
        self.send("go depth %d" % depth)
        self.wait_for("bestmove")
        ms = nodes = None
        for line in self.lines[first:]:
            if line.startswith("info ") and " time " in line and " nodes " in line:
                words = line.split()
                ms = int(words[words.index("time") + 1])
                nodes = int(words[words.index("nodes") + 1])
        return ms, nodes

    def stop(self):
        """Ends a simulation that is not finished: SIGTERM (it ends in order, or its bound ends it), then SIGKILL;
        then removes the segments it left (a simulation ended by its bound removes one rank's only)."""
        try:
            with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as children:
                simulators = [int(pid) for pid in children.read().split()]
        except OSError:
            simulators = []
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline and any(os.path.exists("/proc/%d" % pid) for pid in simulators):
                time.sleep(0.2)
        self.proc.wait()
        for pid in simulators:
            for name in os.listdir("/dev/shm"):
                if name.startswith("SharedMemory_Id_") and ".%d." % pid in name:
                    os.unlink(os.path.join("/dev/shm", name))

    def finish(self):
        """quit; the lines up to the end of the simulation; the real seconds it took."""
        self.send("quit")
        rest, _ = self.proc.communicate(timeout=3600)
        self.lines.extend(rest.splitlines(keepends=True))
        self.stderr.close()
        if self.proc.returncode != 0:
            raise RuntimeError("the simulation ended with code %d (see %s)" % (self.proc.returncode, self.stderr.name))
        return time.monotonic() - self.started


def run_configuration(args, ranks, depth, fens, model, workdir, phase=0):
    simulation = Simulation(args.build, args.platform, ranks, args.mode, model, workdir, args.latency_us)
    try:
        for option in args.option:
            name, _, value = option.partition("=")
            simulation.send("setoption name %s value %s" % (name, value))
        # Each option the ranks take moves the first search's start by some simulated milliseconds.
        for _ in range(phase):
            simulation.send("setoption name OwnBook value false")
        results = [simulation.search(fen, depth) for fen in fens]
        real = simulation.finish()
    except BaseException:
        simulation.stop()
        raise
    return {"ranks": ranks, "depth": depth, "ms": [r[0] for r in results], "nodes": [r[1] for r in results],
            "statistics": rank_statistics(simulation.lines), "real_seconds": real}


def run_phases(args, ranks, depth, fens, model, workdir):
    """The configuration from `args.phases` start phases: each position's median time and nodes; the
    statistics of the run whose sum is the median. A parallel search's course depends on where the
    ranks' periodic timers stand when it starts (one setoption more can change a sum by half), so one
    run per configuration decides little."""
    runs = [run_configuration(args, ranks, depth, fens, model, workdir, phase) for phase in range(args.phases)]
    if len(runs) == 1:
        return runs[0]
    by_sum = sorted(runs, key=lambda run: sum(run["ms"]))
    combined = dict(by_sum[len(by_sum) // 2])
    combined["ms"] = [median([run["ms"][i] for run in runs]) for i in range(len(fens))]
    combined["nodes"] = [median([run["nodes"][i] for run in runs]) for i in range(len(fens))]
    combined["phase_ms"] = [sum(run["ms"]) for run in runs]
    combined["real_seconds"] = sum(run["real_seconds"] for run in runs)
    return combined


# --- figures ------------------------------------------------------------------

def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def summary(config, reference):
    """Speedup, efficiency, node overhead, time shares and traffic of a configuration against one rank."""
    n = len(config["ms"])
    ratios = [max(r, 1) / max(c, 1) for r, c in zip(reference["ms"][:n], config["ms"])]
    speedup = geometric_mean(ratios)
    ranks = config["statistics"]
    searched = {rank: s for rank, s in ranks.items() if s.busy_seconds() > 0}
    shares = {}
    for name in SEARCH_SHARES:
        values = [s.shares.get(name, 0.0) / s.busy_seconds() for s in searched.values()]
        shares[name] = (sum(values) / len(values), min(values), max(values)) if values else (0, 0, 0)
    seconds = sum(config["ms"]) / 1000.0
    sent = [s.traffic.get("sent", 0) for s in ranks.values()]
    sent_bytes = [s.traffic.get("bytes_sent", 0) for s in ranks.values()]
    requested = sum(s.counters.get("nTotalWorkRequestedCount", 0) for s in ranks.values())
    started = sum(s.counters.get("nTotalWorkStartedCount", 0) for s in ranks.values())
    broadcast = [s.broadcast.get("messages", 0) for s in ranks.values()]
    broadcast_bytes = [s.broadcast.get("bytes", 0) for s in ranks.values()]
    count = max(1, len(ranks))
    return {
        "ranks": config["ranks"], "depth": config["depth"], "positions": n,
        "speedup": speedup, "efficiency": speedup / config["ranks"],
        "node_overhead": sum(config["nodes"]) / max(1, sum(reference["nodes"][:n])),
        "shares": shares,
        "messages_per_rank_second": (sum(sent) / len(sent) / seconds) if sent and seconds > 0 else 0.0,
        "bytes_per_rank_second": (sum(sent_bytes) / len(sent_bytes) / seconds) if sent and seconds > 0 else 0.0,
        "requests_per_work_item": requested / started if started else 0.0,
        # Totals per rank over all positions: the table broadcast's share of what a rank sends.
        "messages_per_rank": sum(sent) / count, "bytes_per_rank": sum(sent_bytes) / count,
        "broadcast_messages_per_rank": sum(broadcast) / count, "broadcast_bytes_per_rank": sum(broadcast_bytes) / count,
        "work_items": started,
        "simulated_seconds": seconds, "real_seconds": config["real_seconds"],
        "ms": config["ms"], "nodes": config["nodes"], "phase_ms": config.get("phase_ms", []),
    }


def print_summary(row):
    print("%4d ranks depth %2d (%d positions): speedup %6.2f efficiency %.2f node overhead %.2f, "
          "%.1f s simulated in %.0f s real" % (row["ranks"], row["depth"], row["positions"], row["speedup"],
                                               row["efficiency"], row["node_overhead"], row["simulated_seconds"],
                                               row["real_seconds"]))
    if len(row["phase_ms"]) > 1:
        print("     start phases: sums %s ms; each position's median counts" % ", ".join(
            "{:,}".format(ms) for ms in row["phase_ms"]))
    if row["ranks"] > 1:
        print("     time shares (mean/min/max): " + ", ".join(
            "%s %.1f/%.1f/%.1f%%" % ((name,) + tuple(100 * v for v in row["shares"][name])) for name in SEARCH_SHARES))
        print("     per rank: %.0f messages/s, %.0f kB/s sent; %.2f work requests per work item (%d items)" % (
            row["messages_per_rank_second"], row["bytes_per_rank_second"] / 1000, row["requests_per_work_item"],
            row["work_items"]))
        print("     per rank in all: %.0f messages (%.0f kB) sent, of which table broadcast %.0f messages (%.0f kB)" % (
            row["messages_per_rank"], row["bytes_per_rank"] / 1000, row["broadcast_messages_per_rank"],
            row["broadcast_bytes_per_rank"] / 1000))
    sys.stdout.flush()


def plot(series, path):
    """Speedup against ranks for each (label, rows) of `series`, with the published reference points."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no plot: matplotlib is missing (Debian: python3-matplotlib)")
        return
    fig, ax = plt.subplots(figsize=(7, 5))
    most = max([r["ranks"] for _, rows in series for r in rows] + [ranks for ranks, _, _ in REFERENCES])
    ax.plot([1, most], [1, most], ":", color="grey", label="linear")
    for label, rows in series:
        ax.plot([r["ranks"] for r in rows], [r["speedup"] for r in rows], "o-", label=label)
    for ranks, speedup, name in REFERENCES:
        ax.plot([ranks], [speedup], "s", label="%s: %g" % (name, speedup))
    ax.set_xscale("log", base=2)
    ax.set_yscale("log", base=2)
    ax.set_xlabel("ranks")
    ax.set_ylabel("time-to-depth speedup")
    ax.set_title("Quorrel on the simulated cluster")
    ax.legend(fontsize=8)
    ax.grid(True, which="both", alpha=0.3)
    fig.savefig(path, dpi=100, bbox_inches="tight")
    print("plot: %s" % path)


def main():
    # Interrupted or terminated (also from a background job, where SIGINT is ignored), the running
    # simulation is ended too.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build-sim"))
    parser.add_argument("--platform", choices=sorted(RANKS_PER_HOST), default="one-host")
    parser.add_argument("--ranks", default="1,2,4,8,16")
    parser.add_argument("--depth", type=int, default=9, help="depth at one rank (it grows with the ranks)")
    parser.add_argument("--positions", default=os.path.join(ROOT, "tests", "data", "bratko-kopec.epd"))
    parser.add_argument("--first", type=int, default=1, help="number of the first position in the file")
    parser.add_argument("--count", type=int, default=0, help="K positions from the first (0: all)")
    parser.add_argument("--option", action="append", default=[], metavar="NAME=VALUE",
                        help="a setoption for every rank of every configuration (repeatable)")
    parser.add_argument("--phases", type=int, default=1,
                        help="runs of each configuration of several ranks, run k with k more setoptions before "
                             "its first search; each position counts with its median")
    parser.add_argument("--large-count", type=int, default=0,
                        help="the first K positions for jobs of 64 ranks and more (0: as --count)")
    parser.add_argument("--mode", choices=("modelled", "benched"), default="modelled")
    parser.add_argument("--latency-us", type=int, default=0,
                        help="QUORREL_SIMULATED_LATENCY_US for the engine (the real runs' held messages)")
    parser.add_argument("--fixed-depth", action="store_true", help="every configuration at --depth")
    parser.add_argument("--json", help="writes one object per configuration")
    parser.add_argument("--plot", help="PNG of speedup against ranks")
    parser.add_argument("--plot-from", help="comma-separated --json files of earlier runs: only draws them")
    parser.add_argument("--check", action="store_true",
                        help="exit 1 unless every rank of every configuration searched (the simulation's own "
                             "failures always end the run)")
    args = parser.parse_args()
    if args.plot_from:
        series = []
        for name in args.plot_from.split(","):
            with open(name) as f:
                rows = json.load(f)
            series.append(("%s (%s)" % (rows[0]["platform"], rows[0]["mode"]), rows))
        plot(series, args.plot or "simulate.png")
        return
    args.build = os.path.abspath(args.build)
    with open(os.path.join(PLATFORMS, "calibration.json")) as f:
        model = json.load(f)
    fens = read_epd(args.positions)[max(args.first, 1) - 1:]
    fens = fens[:args.count] if args.count > 0 else fens
    ranks_list = sorted({int(r) for r in args.ranks.split(",")})
    large = fens[:args.large_count] if args.large_count > 0 else fens
    print("%s, %s mode, %d positions of %s from number %d (%d for 64 ranks and more), depth %d at one rank%s" % (
        args.platform, args.mode, len(fens), os.path.basename(args.positions), max(args.first, 1), len(large),
        args.depth, "".join(", " + option for option in args.option)))
    sys.stdout.flush()
    rows = []
    references = {}
    failed = False
    # The simulator's logs stay there when a simulation fails.
    workdir = tempfile.mkdtemp(prefix="quorrel-simulate-")
    for ranks in ranks_list:
        depth = args.depth if args.fixed_depth else depth_for(ranks, args.depth)
        positions = large if ranks >= 64 else fens
        if depth not in references:
            references[depth] = run_configuration(args, 1, depth, fens, model, workdir)
            if depth != args.depth or 1 not in ranks_list:
                print("   1 rank  depth %2d (reference): %.1f s simulated, %d nodes, in %.0f s real" % (
                    depth, sum(references[depth]["ms"]) / 1000, sum(references[depth]["nodes"]),
                    references[depth]["real_seconds"]))
        config = references[depth] if ranks == 1 else run_phases(args, ranks, depth, positions, model, workdir)
        row = summary(config, references[depth])
        rows.append(row)
        print_summary(row)
        if args.json:  # after every configuration: a long run that is stopped keeps what it did
            with open(args.json, "w") as out:
                json.dump([dict(r, platform=args.platform, mode=args.mode) for r in rows], out, indent=1)
        if args.check:
            idle = [r for r in range(ranks) if (config["statistics"].get(r) is None
                                                or (config["statistics"][r].share_nodes or 0) <= 0)]
            if idle:
                print("check failed: ranks without a node searched: %s" % idle)
                failed = True
    shutil.rmtree(workdir, ignore_errors=True)
    if args.plot:
        plot([("%s (%s)" % (args.platform, args.mode), rows)], args.plot)
    if failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
