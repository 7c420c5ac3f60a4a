#!/usr/bin/env bash
# What a chess GUI starts: the built engine as an MPI job, run under
# quorrel-supervise, which starts the job again in the same state when one of
# its processes dies. Rank 0 talks to the GUI; every other rank helps it search.
#   QUORREL_PROCESSES  number of processes (default 1), all on this machine
#                      unless hosts are given
#   QUORREL_HOSTS      comma-separated host names (mpiexec -hosts), e.g. alpha,beta
#   QUORREL_HOSTFILE   an MPICH host file (mpiexec -f), "host:processes" per line
#   QUORREL_FALLBACK   the command started when the job fails to start twice
#                      in a row (words separated by blanks); with hosts given,
#                      the same engine on this machine only by default
#   QUORREL_SUPERVISE  0 runs the job without the supervisor
# Every host needs the engine at the same path. Processes beside the GUI run at
# a lower priority while "Lower Process Priority To Favor GUI Updates" is on.
root=$(cd "$(dirname "$0")/.." && pwd)
args=(-n "${QUORREL_PROCESSES:-1}")
[ -n "${QUORREL_HOSTS:-}" ] && args+=(-hosts "$QUORREL_HOSTS")
[ -n "${QUORREL_HOSTFILE:-}" ] && args+=(-f "$QUORREL_HOSTFILE")
job=(mpiexec.mpich "${args[@]}" "$root/build/quorrel" "$@")
[ "${QUORREL_SUPERVISE:-1}" = 0 ] && exec "${job[@]}"
fallback=${QUORREL_FALLBACK:-}
if [ -z "$fallback" ] && [ -n "${QUORREL_HOSTS:-}${QUORREL_HOSTFILE:-}" ]; then
  fallback="mpiexec.mpich -n ${QUORREL_PROCESSES:-1} $root/build/quorrel $*"
fi
supervise=("$root/build/quorrel-supervise")
[ -n "$fallback" ] && supervise+=(--fallback "$fallback")
exec "${supervise[@]}" -- "${job[@]}"
