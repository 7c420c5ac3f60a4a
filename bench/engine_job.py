"""Running engines for the bench drivers: one module that starts Quorrel jobs
(and other UCI engines), reads the test positions, walks the processes of a
job, and parses the statistics lines every rank logs when its job ends.

    job = Job(*quorrel_command("build/quorrel", processes=2))
    job.start([("OwnBook", "false"), ("Log To Stdout", "true")])
    elapsed, best = job.search("position startpos", "go depth 10")
    job.finish()
    ranks = rank_statistics(job.lines)   # rank -> RankStatistics

The statistics lines reach `job.lines` with "Log To Stdout" on; a driver that
logs to files instead passes their lines to `rank_statistics` the same way.
"""
import os
import re
import shlex
import signal
import subprocess
import time
from dataclasses import dataclass, field

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
MPIEXEC = os.environ.get("QUORREL_MPIEXEC", "mpiexec.mpich")
# Opponents and references search with one thread and without their own book.
ONE_THREAD_NO_BOOK = (("Threads", "1"), ("OwnBook", "false"))


def data_path(name):
    """A file of tests/data/."""
    return os.path.join(ROOT, "tests", "data", name)


def read_epd(path, count=0):
    """The positions of an EPD file as FEN texts (move counters 0 1); the first `count` when above 0."""
    fens = []
    with open(path) as epd:
        for line in epd:
            fields = line.split()
            if len(fields) >= 4:
                fens.append(" ".join(fields[:4]) + " 0 1")
    return fens[:count] if count > 0 else fens


def builtin_positions():
    """The automatic tester's positions, read from its source."""
    with open(os.path.join(ROOT, "frame", "auto_tester.cpp")) as text:
        return re.findall(r'"([1-8rnbqkpRNBQKP/]+ [wb] [-KQkq]+ [-a-h1-8]+ \d+ \d+)"', text.read())


# --- processes -------------------------------------------------------------

def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name (state first)."""
    with open("/proc/%d/stat" % pid) as stat:
        return stat.read().rsplit(")", 1)[1].split()


def process_tree(root):
    """The process `root` and every process below it, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parent = int(_stat_fields(int(entry))[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop(0)
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def cpu_ticks(pid):
    """User and system time of a process, in clock ticks."""
    fields = _stat_fields(pid)
    return int(fields[11]) + int(fields[12])


def ranks_of(root):
    """pid -> MPI rank of the engine processes at or below `root` (zombies left out)."""
    found = {}
    for pid in process_tree(root):
        try:
            if _stat_fields(pid)[0] == "Z":
                continue
            with open("/proc/%d/environ" % pid, "rb") as environ:
                for item in environ.read().split(b"\0"):
                    for key in (b"PMI_RANK=", b"OMPI_COMM_WORLD_RANK="):
                        if item.startswith(key):
                            found[pid] = int(item[len(key):])
        except (OSError, IndexError, ValueError):
            pass
    return found


# --- starting jobs ---------------------------------------------------------

def quorrel_command(binary, processes=1, hosts=1, latency_us=0, host_prefix="h", tcp=True):
    """(command, environment) of a Quorrel job of `processes` ranks spread as evenly as they go over `hosts`
    simulated hosts (processor names <host_prefix>0, ...) that talk over MPICH's TCP path (unless `tcp` is
    false), each message from another host held `latency_us` microseconds."""
    env = dict(os.environ)
    if hosts <= 1:
        return [MPIEXEC, "-n", str(processes), binary], env
    if tcp:
        env["MPIR_CVAR_NOLOCAL"] = "1"
        env["UCX_TLS"] = "tcp,self"
    if latency_us > 0:
        env["QUORREL_SIMULATED_LATENCY_US"] = str(latency_us)
    command = [MPIEXEC]
    for host in range(hosts):
        count = processes // hosts + (1 if host < processes % hosts else 0)
        if count == 0:
            continue
        if len(command) > 1:
            command.append(":")
        command.extend(["-n", str(count), "-env", "QUORREL_PROCESSOR_NAME", "%s%d" % (host_prefix, host), binary])
    return command, env


class Job:
    """An engine started with `command` (a list, or a command line); every line it writes is kept in `lines`
    (with keep_lines False only the last one: a long match)."""

    def __init__(self, command, env=None, cwd=None, stderr=subprocess.DEVNULL, keep_lines=True, name=None,
                 new_session=False):
        if isinstance(command, str):
            command = shlex.split(command)
        self.command = command
        self.name = name or " ".join(command)
        self.keep_lines = keep_lines
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                                     text=True, bufsize=1, cwd=cwd, start_new_session=new_session,
                                     env=env if env is not None else dict(os.environ))
        self.lines = []
        self.paused = []

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def read_line(self):
        """The next line (kept), or an error when the engine has ended."""
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("%s ended" % self.name)
        if self.keep_lines:
            self.lines.append(line)
        return line

    def wait_for(self, prefix):
        """Reads up to the first line that starts with `prefix` and returns it."""
        while True:
            line = self.read_line()
            if line.startswith(prefix):
                return line

    def start(self, options=()):
        """uci, the options (name, value), isready. Returns the names of the options the engine offers."""
        self.send("uci")
        offered = set()
        while True:
            line = self.read_line()
            if line.startswith("option name "):
                offered.add(line[len("option name "):].split(" type ")[0].strip())
            if line.startswith("uciok"):
                break
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))
        self.ready()
        return offered

    def start_as_opponent(self, more_options=()):
        """uci, then "Threads" 1 and "OwnBook" false where the engine offers them. Returns what was set."""
        offered = self.start()
        settings = [(n, v) for n, v in ONE_THREAD_NO_BOOK if n in offered] + list(more_options)
        for name, value in settings:
            self.send("setoption name %s value %s" % (name, value))
        self.ready()
        return settings

    def ready(self):
        self.send("isready")
        self.wait_for("readyok")

    def search(self, position, go, new_game=True):
        """One search: "ucinewgame", the position command, "isready", then `go`, timed from the go command to
        "bestmove". Returns (seconds, the bestmove line); the search's lines are in `lines`."""
        if new_game:
            self.send("ucinewgame")
        self.send(position)
        self.ready()
        start = time.monotonic()
        self.send(go)
        best = self.wait_for("bestmove")
        return time.monotonic() - start, best

    def pause(self):
        """Stops every process of the job (SIGSTOP), so that an idle job's polls take nothing from a busy one."""
        self.paused = process_tree(self.proc.pid)
        for pid in reversed(self.paused):
            try:
                os.kill(pid, signal.SIGSTOP)
            except ProcessLookupError:
                pass

    def resume(self):
        for pid in self.paused:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.paused = []

    def finish(self, timeout=120):
        """quit, and the lines written until the job has ended (the final statistics). Returns the exit code."""
        self.resume()
        try:
            self.send("quit")
            rest, _ = self.proc.communicate(timeout=timeout)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            self.proc.kill()
            rest, _ = self.proc.communicate()
        self.lines.extend(rest.splitlines(keepends=True))
        return self.proc.returncode


# --- what the ranks log at the end of a job --------------------------------

SHARE_NAMES = ("own search", "work items", "waiting for slaves", "waiting for work", "messages", "idle")
COUNTER_NAMES = ("nTotalWorkRequestedCount", "nTotalWorkStartedCount", "nTotalWorkAbortedCount",
                 "nTotalWorkFinishedCount", "nTotalWorkAbortSendCount", "nTotalUpdateSearchWindowSendCount",
                 "nTotalForcedWindowUpdateRerunCount")


@dataclass
class RankStatistics:
    """What one rank logged when its job ended (summed over the jobs whose lines were given); None or empty
    where it logged no such line."""
    nodes: int = None                  # "total nodes searched" (its own)
    job_nodes: int = None              # the root's sum over the job
    job_time_ms: int = None            # the root's time in searches
    work_item_ms: int = None           # a non root master's time searching work items
    counters: dict = field(default_factory=dict)   # COUNTER_NAMES -> count
    shares: dict = field(default_factory=dict)     # SHARE_NAMES -> seconds
    share_nodes: int = None            # the nodes of the time-shares line (all positions)
    help: tuple = None                 # (requests, items searched, ended for the own search, answered unsearched)
    broadcast: dict = field(default_factory=dict)  # chunks_sent, messages, bytes, chunks_received, entries_stored
    traffic: dict = field(default_factory=dict)    # sent, bytes_sent, received, bytes_received (every message)

    def busy_seconds(self):
        """The rank's time in searches: every share but idle."""
        return sum(self.shares.get(name, 0.0) for name in SHARE_NAMES[:-1])


def _add(total, value):
    return value if total is None else total + value


def _add_to(mapping, key, value):
    mapping[key] = mapping.get(key, 0) + value


_RANK = r"\s(-?\d+):INFO "
_STATISTICS = [
    ("root_total", re.compile(_RANK + r"total time (\d+) sum off all total nodes searched (\d+)")),
    ("nodes", re.compile(_RANK + r"total nodes searched (\d+)")),
    ("work_item_ms", re.compile(_RANK + r"total time searching work items (\d+)")),
    ("counter", re.compile(_RANK + r"(nTotal\w+Count) (\d+)")),
    ("shares", re.compile(_RANK + r"time shares: (.*), nodes (\d+)")),
    ("help", re.compile(_RANK + r"help while waiting: (\d+) requests, (\d+) items searched \((\d+) ended.*?, "
                                r"(\d+) answered unsearched")),
    ("broadcast", re.compile(_RANK + r"hash table broadcast: (\d+) chunks sent in (\d+) messages of (\d+) bytes, "
                                     r"(\d+) chunks received, (\d+) entries stored")),
    ("traffic", re.compile(_RANK + r"messages: (\d+) sent \((\d+) bytes\), (\d+) received \((\d+) bytes\)")),
]
_SHARE = re.compile(r"([a-z ]+) ([\d.]+) s")


def rank_statistics(lines):
    """rank -> RankStatistics from the log lines of a job; the lines of several jobs add up."""
    ranks = {}
    for line in lines:
        if ":INFO " not in line:
            continue
        for kind, pattern in _STATISTICS:
            m = pattern.search(line)
            if not m:
                continue
            r = ranks.setdefault(int(m.group(1)), RankStatistics())
            values = m.groups()[1:]
            if kind == "root_total":
                r.job_time_ms = _add(r.job_time_ms, int(values[0]))
                r.job_nodes = _add(r.job_nodes, int(values[1]))
            elif kind == "nodes":
                r.nodes = _add(r.nodes, int(values[0]))
            elif kind == "work_item_ms":
                r.work_item_ms = _add(r.work_item_ms, int(values[0]))
            elif kind == "counter":
                _add_to(r.counters, values[0], int(values[1]))
            elif kind == "shares":
                for name, seconds in _SHARE.findall(values[0]):
                    _add_to(r.shares, name.strip(), float(seconds))
                r.share_nodes = _add(r.share_nodes, int(values[1]))
            elif kind == "help":
                r.help = tuple(int(v) + (r.help[i] if r.help else 0) for i, v in enumerate(values))
            elif kind == "broadcast":
                for name, v in zip(("chunks_sent", "messages", "bytes", "chunks_received", "entries_stored"), values):
                    _add_to(r.broadcast, name, int(v))
            elif kind == "traffic":
                for name, v in zip(("sent", "bytes_sent", "received", "bytes_received"), values):
                    _add_to(r.traffic, name, int(v))
            break
    return ranks


def counter_sum(ranks, name, non_root_only=True):
    """A counter summed over the ranks (over the non root masters by default: their work items)."""
    return sum(r.counters.get(name, 0) for rank, r in ranks.items() if rank > 0 or not non_root_only)


def lost_work_items(ranks):
    """Work items started but neither finished nor aborted, over the non root masters."""
    return (counter_sum(ranks, "nTotalWorkStartedCount") - counter_sum(ranks, "nTotalWorkFinishedCount")
            - counter_sum(ranks, "nTotalWorkAbortedCount"))


INFO_NODES = re.compile(r"^info .*\bnodes (\d+)")
INFO_SCORE = re.compile(r"^info (?:multipv 1 )?depth (\d+) .*score (cp|mate) (-?\d+)")


def last_nodes(lines):
    """The node count of the last "info ... nodes" line, 0 when none."""
    nodes = 0
    for line in lines:
        if m := INFO_NODES.match(line):
            nodes = int(m.group(1))
    return nodes


def last_score(lines):
    """The score of the last "info depth ... score" line in centipawns (mates as values near 30000), or None."""
    score = None
    for line in lines:
        if m := INFO_SCORE.match(line):
            number = int(m.group(3))
            if m.group(2) == "cp":
                score = number
            else:
                score = 30000 - (2 * number - 1) if number > 0 else -30000 + (-2 * number)
    return score


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")
