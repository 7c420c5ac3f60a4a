#!/usr/bin/env python3
"""Time from "stop" to "bestmove", and from "go movetime" to "bestmove", in a
position whose first iteration takes minutes (eighteen queens) and in the
start position deep in its search, for one process and a job of two, the
configurations taking turns.

usage: bench/stop_latency.py [rounds] [build dir]
"""
import os
import statistics
import subprocess
import sys
import time

rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
build = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build")
binary = os.path.join(build, "quorrel")
QUEENS = "position fen 1K2Q2q/6q1/Q1QQ3q/4qk2/3Q2q1/2q1qq2/3Q4/2qQ1QQ1 w - - 0 1"
POSITIONS = {"18 queens, first iteration": QUEENS, "start position, after 1 s": "position startpos"}


class Engine:
    def __init__(self, processes):
        command = [binary] if processes == 1 else ["mpiexec.mpich", "-n", str(processes), binary]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.until("uciok")
        self.send("isready")
        self.until("readyok")

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def until(self, prefix):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise SystemExit("engine ended early")
            if line.startswith(prefix):
                return line

    def quit(self):
        self.send("quit")
        self.process.wait(timeout=30)


def stop_ms(engine, position, wait):
    engine.send(position)
    engine.send("go infinite")
    engine.until("info depth 1")
    time.sleep(wait)
    start = time.perf_counter()
    engine.send("stop")
    engine.until("bestmove")
    return (time.perf_counter() - start) * 1000.0


def movetime_ms(engine, position, ms):
    start = time.perf_counter()
    engine.send(position)
    engine.send("go movetime %d" % ms)
    engine.until("bestmove")
    return (time.perf_counter() - start) * 1000.0


engines = {n: Engine(n) for n in (1, 2)}
results = {}
for _ in range(rounds):
    for n, engine in engines.items():
        for name, position in POSITIONS.items():
            wait = 0.1 if position == QUEENS else 1.0
            results.setdefault((n, "stop: " + name), []).append(stop_ms(engine, position, wait))
        results.setdefault((n, "go movetime 100: 18 queens"), []).append(movetime_ms(engine, QUEENS, 100))
for engine in engines.values():
    engine.quit()

print("%-10s %-40s %10s %10s %10s" % ("processes", "measure", "min ms", "median ms", "max ms"))
for (n, name), values in sorted(results.items()):
    print("%-10d %-40s %10.1f %10.1f %10.1f" % (n, name, min(values), statistics.median(values), max(values)))
