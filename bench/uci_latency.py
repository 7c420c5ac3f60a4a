#!/usr/bin/env python3
"""Round-trip time of "isready" -> "readyok" against an idle engine, and the
idle engine's CPU use.

usage: bench/uci_latency.py [engine command] [round trips] [idle seconds]

The engine command is a command line, e.g. "build/quorrel-supervise --
build/quorrel" for the engine under the supervisor (the CPU figure is then
the supervisor's own).
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_job import Job, cpu_ticks  # noqa: E402

binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "quorrel")
trips = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0

job = Job(binary, keep_lines=False)
job.ready()  # the first one initialises the engine

times = []
for _ in range(trips):
    start = time.perf_counter()
    job.ready()
    times.append((time.perf_counter() - start) * 1000.0)
    time.sleep(0.003)  # let the engine go back to its idle poll

times.sort()
p99 = times[min(len(times) - 1, int(round(0.99 * len(times))) - 1)]
print(f"isready round trips: {trips}")
print(f"median {statistics.median(times):.3f} ms  p99 {p99:.3f} ms  max {times[-1]:.3f} ms")


ticks_per_second = os.sysconf("SC_CLK_TCK")
before = cpu_ticks(job.proc.pid)
time.sleep(idle_seconds)
after = cpu_ticks(job.proc.pid)
print(f"idle CPU over {idle_seconds:.0f} s: {100.0 * (after - before) / ticks_per_second / idle_seconds:.2f} %")

job.finish(timeout=10)
