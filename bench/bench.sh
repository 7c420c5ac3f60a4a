#!/bin/sh
# Runs quorrel-bench five times; prints the node count (must be the same every
# run) and the median speed.
#   bench/bench.sh [build dir] [depth]
# With --check, runs it once at the depth of bench/reference-nodes.txt and
# fails unless the node count is the one recorded there.
#   bench/bench.sh --check [build dir]
# With --compare, the speed of two or more builds in the same run: RUNS rounds
# (default 5) at DEPTH (default 10), the builds in turn, every other round in
# reverse order, so that a drift of the machine's speed touches every build
# alike. Prints each run, then per build the median nodes per second (wall
# clock, as the bench reports it) and nodes per CPU second (which a busy
# machine disturbs less), each against the first build, and the median of the
# rounds' own ratios to the first build, which holds up better when the
# machine's speed swings. Fails when the builds search different node counts:
# a faster build must search the same tree. Time it in a quiet window.
#   bench/bench.sh --compare [--depth D] [--runs N] BUILD_A BUILD_B [...]
if [ "$1" = "--check" ]; then
  build=${2:-build}
  reference="$(dirname "$0")/reference-nodes.txt"
  depth=$(awk '$1 == "depth" {print $2}' "$reference")
  expected=$(awk '$1 == "nodes" {print $2}' "$reference")
  nodes=$("$build/quorrel-bench" "$depth" 2>/dev/null | awk '/ nodes$/ {print $1}')
  if [ -n "$expected" ] && [ "$nodes" = "$expected" ]; then
    echo "bench: $nodes nodes at depth $depth, as recorded"
    exit 0
  fi
  echo "bench: ${nodes:-no} nodes at depth $depth, but $reference records ${expected:-none}"
  exit 1
fi

# The user + system seconds of this shell's finished children so far.
children_cpu() {
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($14 + $15) / hz }' "/proc/$$/stat"
}

median() {  # numbers on standard input
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if [ "$1" = "--compare" ]; then
  shift
  depth=10
  runs=5
  while [ $# -gt 0 ]; do
    case "$1" in
      --depth) depth=$2; shift 2 ;;
      --runs) runs=$2; shift 2 ;;
      *) break ;;
    esac
  done
  [ $# -ge 2 ] || { echo "usage: bench/bench.sh --compare [--depth D] [--runs N] BUILD_A BUILD_B [...]" >&2; exit 2; }
  results=$(mktemp)
  trap 'rm -f "$results"' EXIT
  forward="$*"
  backward=$(for b in "$@"; do echo "$b"; done | awk '{ l[NR] = $0 } END { for (i = NR; i >= 1; i--) printf "%s ", l[i] }')
  round=1
  while [ $round -le "$runs" ]; do
    if [ $((round % 2)) -eq 1 ]; then order=$forward; else order=$backward; fi
    for build in $order; do
      before=$(children_cpu)
      out=$("$build/quorrel-bench" "$depth" 2>/dev/null)
      after=$(children_cpu)
      nodes=$(echo "$out" | awk '/ nodes$/ {print $1}')
      nps=$(echo "$out" | awk '/ nps$/ {print $1}')
      [ -n "$nodes" ] && [ -n "$nps" ] || { echo "$build/quorrel-bench printed no node count and speed" >&2; exit 1; }
      per_cpu=$(awk -v n="$nodes" -v a="$before" -v b="$after" 'BEGIN { c = b - a; printf "%.0f", (c > 0 ? n / c : 0) }')
      printf 'run %d  %-40s %12d nodes %10d nps %10d nodes/cpu-s\n' "$round" "$build" "$nodes" "$nps" "$per_cpu"
      echo "$round $build $nodes $nps $per_cpu" >> "$results"
    done
    round=$((round + 1))
  done
  first=$1
  base_wall=$(awk -v b="$first" '$2 == b {print $4}' "$results" | median)
  base_cpu=$(awk -v b="$first" '$2 == b {print $5}' "$results" | median)
  for build in "$@"; do
    wall=$(awk -v b="$build" '$2 == b {print $4}' "$results" | median)
    cpu=$(awk -v b="$build" '$2 == b {print $5}' "$results" | median)
    awk -v b="$build" -v w="$wall" -v c="$cpu" -v bw="$base_wall" -v bc="$base_cpu" \
      'BEGIN { printf "median %-40s %10.0f nps (%.3fx)  %10.0f nodes/cpu-s (%.3fx)\n", b, w, w / bw, c, c / bc }'
  done
  for build in "$@"; do
    [ "$build" = "$first" ] && continue
    awk -v b="$build" -v f="$first" '$2 == f { base[$1] = $4 } $2 == b { mine[$1] = $4 }
      END { for (r in mine) print mine[r] / base[r] }' "$results" | sort -g |
      awk -v b="$build" '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
        printf "per-round ratio %-33s median %.3fx (lowest %.3fx, highest %.3fx)\n", b, m, v[1], v[NR] }'
  done
  counts=$(awk '{print $3}' "$results" | sort -u | wc -l)
  if [ "$counts" -ne 1 ]; then
    echo "node counts differ: $(awk '{print $2 "=" $3}' "$results" | sort -u | tr '\n' ' ')"
    exit 1
  fi
  exit 0
fi

build=${1:-build}
depth=${2:-10}
runs=5
nodes_seen=""
speeds=""
i=0
while [ $i -lt $runs ]; do
  out=$("$build/quorrel-bench" "$depth" 2>/dev/null | tail -2)
  nodes=$(echo "$out" | awk '/ nodes$/ {print $1}')
  nps=$(echo "$out" | awk '/ nps$/ {print $1}')
  echo "run $((i + 1)): $nodes nodes, $nps nps"
  nodes_seen="$nodes_seen $nodes"
  speeds="$speeds $nps"
  i=$((i + 1))
done
distinct=$(echo $nodes_seen | tr ' ' '\n' | sort -u | wc -l)
[ "$distinct" -eq 1 ] || echo "WARNING: node counts differ between runs:$nodes_seen"
echo "nodes $(echo $nodes_seen | awk '{print $1}')"
echo "median nps $(echo $speeds | tr ' ' '\n' | median)"
