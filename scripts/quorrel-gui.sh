#!/usr/bin/env bash
# What a chess GUI starts: the built engine as an MPI job. Rank 0 talks to the
# GUI; every other rank helps it search.
#   QUORREL_PROCESSES  number of processes (default 1), all on this machine
#                      unless hosts are given
#   QUORREL_HOSTS      comma-separated host names (mpiexec -hosts), e.g. alpha,beta
#   QUORREL_HOSTFILE   an MPICH host file (mpiexec -f), "host:processes" per line
#   QUORREL_OPTIONS    a file of UCI lines sent before the GUI's, such as
#                      "setoption name Share Hash Table value false" for the
#                      options the engine does not declare to GUIs
# Every host needs the engine at the same path. Processes beside the GUI run at
# a lower priority while "Lower Process Priority To Favor GUI Updates" is on.
root=$(cd "$(dirname "$0")/.." && pwd)
args=(-n "${QUORREL_PROCESSES:-1}")
[ -n "${QUORREL_HOSTS:-}" ] && args+=(-hosts "$QUORREL_HOSTS")
[ -n "${QUORREL_HOSTFILE:-}" ] && args+=(-f "$QUORREL_HOSTFILE")
# mpiexec passes SIGTERM and SIGINT on to every rank, which then end as on
# "quit"; a SIGHUP kills mpiexec itself, and its proxies then kill the ranks
# outright, leaving their shared segments behind. So the launcher runs as a
# child here (its input kept: "<&0"), and any of the three becomes a SIGTERM.
if [ -n "${QUORREL_OPTIONS:-}" ]; then
  # The blank line ends a last line without a newline; the engine ignores it.
  { cat "$QUORREL_OPTIONS"; echo; exec cat; } <&0 | mpiexec.mpich "${args[@]}" "$root/build/quorrel" "$@" &
else
  mpiexec.mpich "${args[@]}" "$root/build/quorrel" "$@" <&0 &
fi
launcher=$!
trap 'kill -TERM "$launcher" 2>/dev/null' TERM INT HUP
status=0
wait "$launcher" || status=$?
# A trapped signal ends the wait early: wait again for the job's real end.
while kill -0 "$launcher" 2>/dev/null; do
  status=0
  wait "$launcher" || status=$?
done
exit "$status"
