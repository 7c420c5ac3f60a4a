#!/usr/bin/env python3
"""A small match between two UCI engines with a clock and an increment.

    bench/match.py ENGINE_A ENGINE_B [games] [base seconds] [increment seconds] [referee]
                   [--a-option NAME=VALUE ...] [--b-option NAME=VALUE ...]

An engine is a command line ("mpiexec -n 2 build/quorrel" runs Quorrel as a
job of two processes).

Games start from short opening lines, each line played once with each colour,
one game at a time (run one match at a time on a quiet machine: a starved
engine loses on time). Every engine that offers them is set to "Threads" 1 and
"OwnBook" false, so both search with one thread from the given lines.
The referee (quorrel-referee, which judges with Quorrel's own chess core)
says when a game is over. A side whose clock runs out (50 ms grace) or that
plays an illegal move loses; a game longer than 400 plies is a draw.
--a-option and --b-option set an option of one side (after the above).
Prints each result, then the score of ENGINE_A with an Elo estimate and its
95 % error, and the number of games each side lost on time.
"""
import math
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine_job import Job  # noqa: E402

OPENINGS = [
    "e2e4 e7e5", "d2d4 d7d5", "e2e4 c7c5", "c2c4 e7e5", "g1f3 d7d5",
    "e2e4 e7e6", "e2e4 c7c6", "d2d4 g8f6", "e2e4 d7d6", "c2c4 c7c5",
    # Longer matches go on with lines of four plies, so that 200 games repeat
    # each line only a few times.
    "e2e4 e7e5 g1f3 b8c6", "e2e4 e7e5 g1f3 g8f6", "e2e4 e7e5 f1c4 g8f6",
    "e2e4 e7e5 b1c3 g8f6", "e2e4 e7e5 f2f4 e5f4", "e2e4 e7e5 g1f3 d7d6",
    "e2e4 c7c5 g1f3 d7d6", "e2e4 c7c5 g1f3 b8c6", "e2e4 c7c5 g1f3 e7e6",
    "e2e4 c7c5 b1c3 b8c6", "e2e4 c7c5 c2c3 g8f6", "e2e4 c7c5 g1f3 g7g6",
    "e2e4 e7e6 d2d4 d7d5", "e2e4 c7c6 d2d4 d7d5", "e2e4 d7d6 d2d4 g8f6",
    "e2e4 g7g6 d2d4 f8g7", "e2e4 d7d5 e4d5 d8d5", "e2e4 g8f6 e4e5 f6d5",
    "d2d4 d7d5 c2c4 e7e6", "d2d4 d7d5 c2c4 c7c6", "d2d4 d7d5 c2c4 d5c4",
    "d2d4 g8f6 c2c4 e7e6", "d2d4 g8f6 c2c4 g7g6", "d2d4 g8f6 c2c4 c7c5",
    "d2d4 g8f6 g1f3 d7d5", "d2d4 f7f5 c2c4 g8f6", "d2d4 d7d5 g1f3 g8f6",
    "d2d4 e7e6 c2c4 f8b4", "c2c4 e7e5 b1c3 g8f6", "c2c4 c7c5 g1f3 g8f6",
    "c2c4 g8f6 b1c3 e7e6", "g1f3 d7d5 g2g3 g8f6", "g1f3 g8f6 c2c4 g7g6",
    "b2b3 e7e5 c1b2 b8c6", "f2f4 d7d5 g1f3 g8f6", "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
]
MAX_PLIES = 400
GRACE = 0.05


class Engine(Job):
    def __init__(self, command, options=()):
        super().__init__(command, keep_lines=False, name=command)
        self.settings = ["%s %s" % setting for setting in self.start_as_opponent(options)]

    def new_game(self):
        self.send("ucinewgame")
        self.ready()

    def best_move(self, moves, wtime, btime, inc):
        self.send("position startpos" + (" moves " + moves if moves else ""))
        self.send("go wtime %d btime %d winc %d binc %d" % (wtime * 1000, btime * 1000, inc * 1000, inc * 1000))
        line = self.wait_for("bestmove")
        return line.split()[1] if len(line.split()) > 1 else "0000"


def play(white, black, opening, base, inc, referee):
    for engine in (white, black):
        engine.new_game()
    moves = opening.split()
    clocks = [base, base]
    while len(moves) < MAX_PLIES:
        referee.stdin.write(" ".join(moves) + "\n")
        referee.stdin.flush()
        verdict = referee.stdout.readline().strip()
        side = len(moves) % 2
        if verdict == "checkmate":
            return ("0-1" if side == 0 else "1-0"), "mate"
        if verdict in ("stalemate", "draw"):
            return "1/2-1/2", verdict
        if verdict.startswith("illegal"):
            # The side that just moved loses; the game so far says where.
            return ("0-1" if side == 1 else "1-0"), "%s after %s" % (verdict, " ".join(moves[:-1]))
        engine = white if side == 0 else black
        start = time.monotonic()
        move = engine.best_move(" ".join(moves), clocks[0], clocks[1], inc)
        used = time.monotonic() - start
        clocks[side] -= used
        if clocks[side] < -GRACE:
            return ("0-1" if side == 0 else "1-0"), "time: %s lost on time at ply %d: %.2f s used, %.2f s left before" % (
                engine.name, len(moves), used, clocks[side] + used)
        clocks[side] += inc
        moves.append(move)
    return "1/2-1/2", "length"


def elo(fraction):
    if fraction <= 0:
        return float("-inf")
    if fraction >= 1:
        return float("inf")
    return -400 * math.log10(1 / fraction - 1)


def elo_with_error(points):
    """Elo of the mean score with the 95 % interval from the games' spread."""
    n = len(points)
    mean = sum(points) / n
    spread = math.sqrt(sum((p - mean) ** 2 for p in points) / (n - 1)) if n > 1 else 0.0
    margin = 1.96 * spread / math.sqrt(n)
    low, high = elo(mean - margin), elo(mean + margin)
    return "%+.0f (95%%: %+.0f .. %+.0f; score %.3f +- %.3f)" % (elo(mean), low, high, mean, margin)


def side_options(argv):
    """Takes the --a-option/--b-option pairs out of argv; returns the rest and each side's options."""
    rest, options = [], {"--a-option": [], "--b-option": []}
    args = iter(argv)
    for arg in args:
        if arg in options:
            options[arg].append(tuple(next(args).split("=", 1)))
        else:
            rest.append(arg)
    return rest, options["--a-option"], options["--b-option"]


def main():
    argv, a_options, b_options = side_options(sys.argv)
    a_cmd, b_cmd = argv[1], argv[2]
    games = int(argv[3]) if len(argv) > 3 else 20
    base = float(argv[4]) if len(argv) > 4 else 10.0
    inc = float(argv[5]) if len(argv) > 5 else 0.1
    referee_cmd = argv[6] if len(argv) > 6 else "build/quorrel-referee"
    referee = subprocess.Popen([referee_cmd], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    a, b = Engine(a_cmd, a_options), Engine(b_cmd, b_options)
    for engine in (a, b):
        print("%s: %s" % (engine.name, ", ".join(engine.settings) or "no Threads/OwnBook options"), flush=True)
    score = 0.0
    points_list = []
    time_losses = {"A": 0, "B": 0}
    results = {"win": 0, "draw": 0, "loss": 0}
    for game in range(games):
        opening = OPENINGS[(game // 2) % len(OPENINGS)]
        a_white = game % 2 == 0
        result, reason = play(a, b, opening, base, inc, referee) if a_white else play(b, a, opening, base, inc, referee)
        points = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}[result]
        a_points = points if a_white else 1.0 - points
        score += a_points
        points_list.append(a_points)
        if reason.startswith("time:"):
            time_losses["A" if a_points == 0 else "B"] += 1
        results["win" if a_points == 1 else "loss" if a_points == 0 else "draw"] += 1
        print("game %d (%s, A %s): %s (%s)  score A %.1f/%d" % (
            game + 1, opening, "white" if a_white else "black", result, reason, score, game + 1), flush=True)
    fraction = score / games
    print("A = %s: +%d =%d -%d, %.1f/%d (%.1f%%), Elo difference %s" % (
        a_cmd, results["win"], results["draw"], results["loss"], score, games, 100 * fraction,
        elo_with_error(points_list)))
    print("time losses: A %d, B %d" % (time_losses["A"], time_losses["B"]))
    a.finish(timeout=5)
    b.finish(timeout=5)
    referee.stdin.close()


if __name__ == "__main__":
    main()
