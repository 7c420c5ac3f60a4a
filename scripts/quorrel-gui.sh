#!/usr/bin/env bash
# What a chess GUI starts: the built engine as an MPI job, run under
# quorrel-supervise, which starts the job again in the same state when one of
# its processes dies. Rank 0 talks to the GUI; every other rank helps it search.
#   QUORREL_PROCESSES  number of processes (default: one per core of this
#                      machine), all on this machine unless hosts are given
#   QUORREL_LAUNCHER   mpiexec (default: the launcher of the MPI library the
#                      build uses) or srun (inside a SLURM allocation: srun
#                      --mpi=pmi2, or the plug-in named in QUORREL_SRUN_MPI)
#   QUORREL_HOSTS      comma-separated host names (mpiexec -hosts, Open MPI's
#                      --host, srun --nodelist), e.g. alpha,beta
#   QUORREL_HOSTFILE   a host file of the MPI library (MPICH: mpiexec -f,
#                      "host:processes" per line; Open MPI: --hostfile)
#   QUORREL_OPTIONS    a file of UCI lines sent before the GUI's, such as
#                      "setoption name Share Hash Table value false" for the
#                      options the engine does not declare to GUIs
#   QUORREL_FALLBACK   the command started when the job fails to start twice
#                      in a row (words separated by blanks); with hosts given,
#                      the same engine on this machine only by default
#   QUORREL_SUPERVISE  0 runs the job without the supervisor
# Every host needs the engine at the same path. Processes beside the GUI run at
# a lower priority while "Lower Process Priority To Favor GUI Updates" is on.
root=$(cd "$(dirname "$0")/.." && pwd)
processes=${QUORREL_PROCESSES:-$(nproc)}
# The launcher that belongs to the build's MPI library, as it was configured.
mpiexec=$(sed -n 's/^MPIEXEC_EXECUTABLE:[A-Z]*=//p' "$root/build/CMakeCache.txt" 2>/dev/null | head -1)
mpiexec=${mpiexec:-mpiexec.mpich}
args=(-n "$processes")
case "${QUORREL_LAUNCHER:-mpiexec}" in
  srun)
    launcher=(srun --mpi="${QUORREL_SRUN_MPI:-pmi2}")
    [ -n "${QUORREL_HOSTS:-}" ] && args+=(--nodelist "$QUORREL_HOSTS")
    ;;
  mpiexec)
    launcher=("$mpiexec")
    case "$mpiexec" in
      *openmpi*)
        [ -n "${QUORREL_HOSTS:-}" ] && args+=(--host "$QUORREL_HOSTS")
        [ -n "${QUORREL_HOSTFILE:-}" ] && args+=(--hostfile "$QUORREL_HOSTFILE")
        ;;
      *)
        [ -n "${QUORREL_HOSTS:-}" ] && args+=(-hosts "$QUORREL_HOSTS")
        [ -n "${QUORREL_HOSTFILE:-}" ] && args+=(-f "$QUORREL_HOSTFILE")
        ;;
    esac
    ;;
  *) echo "quorrel-gui.sh: QUORREL_LAUNCHER is mpiexec or srun, not '$QUORREL_LAUNCHER'" >&2; exit 2 ;;
esac
job=("${launcher[@]}" "${args[@]}" "$root/build/quorrel" "$@")
supervised=true
[ "${QUORREL_SUPERVISE:-1}" = 0 ] && supervised=false
if $supervised; then
  fallback=${QUORREL_FALLBACK:-}
  if [ -z "$fallback" ] && [ -n "${QUORREL_HOSTS:-}${QUORREL_HOSTFILE:-}" ]; then
    fallback="$mpiexec -n $processes $root/build/quorrel $*"
  fi
  command=("$root/build/quorrel-supervise")
  [ -n "$fallback" ] && command+=(--fallback "$fallback")
  command+=(-- "${job[@]}")
  # The supervisor ends the job in order on SIGTERM, SIGINT and SIGHUP itself.
  [ -z "${QUORREL_OPTIONS:-}" ] && exec "${command[@]}"
else
  command=("${job[@]}")
fi
# mpiexec passes SIGTERM and SIGINT on to every rank, which then end as on
# "quit"; a SIGHUP kills mpiexec itself, and its proxies then kill the ranks
# outright, leaving their shared segments behind. So the command runs as a
# child here (its input kept: "<&0"), and any of the three becomes a SIGTERM.
if [ -n "${QUORREL_OPTIONS:-}" ]; then
  # The blank line ends a last line without a newline; the engine ignores it.
  { cat "$QUORREL_OPTIONS"; echo; exec cat; } <&0 | "${command[@]}" &
else
  "${command[@]}" <&0 &
fi
child=$!
trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
status=0
wait "$child" || status=$?
# A trapped signal ends the wait early: wait again for the job's real end.
while kill -0 "$child" 2>/dev/null; do
  status=0
  wait "$child" || status=$?
done
exit "$status"
