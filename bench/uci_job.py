"""Running the engine as a job for the bench scripts: one job per search, its
UCI output and log lines kept, and test positions read from EPD files."""
import os
import signal
import subprocess


def read_epd(path):
    """The positions of an EPD file as FEN texts (move counters 0 1)."""
    fens = []
    with open(path) as epd:
        for line in epd:
            fields = line.split()
            if len(fields) >= 4:
                fens.append(" ".join(fields[:4]) + " 0 1")
    return fens


def process_tree(root):
    """The process `root` and every process below it, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop(0)
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


class Job:
    """The engine started with `command`; every line it writes is kept in `lines`."""

    def __init__(self, command, env=None):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, bufsize=1, env=env if env is not None else dict(os.environ))
        self.lines = []

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, prefix):
        for line in self.proc.stdout:
            self.lines.append(line)
            if line.startswith(prefix):
                return line
        raise RuntimeError("the job ended before %r" % prefix)

    def start(self, options):
        """uci, the options (name, value), isready."""
        self.send("uci")
        self.wait_for("uciok")
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))
        self.send("isready")
        self.wait_for("readyok")

    def pause(self):
        """Stops every process of the job (SIGSTOP), so that an idle job's polls take nothing from a busy one."""
        self.paused = process_tree(self.proc.pid)
        for pid in reversed(self.paused):
            try:
                os.kill(pid, signal.SIGSTOP)
            except ProcessLookupError:
                pass

    def resume(self):
        for pid in getattr(self, "paused", []):
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.paused = []

    def finish(self, timeout=120):
        """quit, and the lines written until the job has ended (the final statistics)."""
        self.resume()
        self.send("quit")
        rest, _ = self.proc.communicate(timeout=timeout)
        self.lines.extend(rest.splitlines(keepends=True))
