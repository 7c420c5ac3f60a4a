#!/usr/bin/env bash
# Starts a SLURM cluster of this one machine (munged, slurmctld, slurmd; their
# configuration and state in a temporary folder), runs a two-rank search of
# the engine through `srun --mpi=pmi2` and through `salloc` + mpiexec, a job
# whose rank 1 is killed under plain srun, and a start without the MPI
# plug-in, then stops every daemon it started by its pid and checks that
# nothing is left in /dev/shm. Needs root (the daemons) and the packages of
# scripts/install-deps.sh.
#   scripts/slurm-test.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine="$build/quorrel"
state=$(mktemp -d /tmp/quorrel-slurm.XXXXXX)
chmod 755 "$state"  # the munge user reaches its folder inside
node=$(hostname -s)
pids=()
failures=0

stop_daemons() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$state"
}
trap stop_daemons EXIT
[ -n "${QUORREL_SLURM_KEEP:-}" ] && trap - EXIT  # debugging: leave the cluster running

fail() { echo "slurm-test: FAILED: $*" >&2; failures=$((failures + 1)); }
pass() { echo "slurm-test: ok: $*"; }
# Segments of engines that this script's jobs left (others' are not looked at).
shm_before=$(ls /dev/shm 2>/dev/null | sort)
left_in_shm() { comm -13 <(echo "$shm_before") <(ls /dev/shm 2>/dev/null | sort) | grep "^SharedMemory_Id_quorrel\.[0-9]*\.${node}_" || true; }
wait_for() {  # seconds, command...
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# munge: its own socket and key folder, run as its user.
mkdir -p "$state/munge" "$state/spool" "$state/ctld"
chown munge:munge "$state/munge"
install -o munge -g munge -m 0400 /etc/munge/munge.key "$state/munge/munge.key"
socket="$state/munge/munge.socket"
runuser -u munge -- /usr/sbin/munged --key-file="$state/munge/munge.key" --socket="$socket" \
  --pid-file="$state/munge/munged.pid" --log-file="$state/munge/munged.log" --seed-file="$state/munge/seed" \
  --force
wait_for 10 test -s "$state/munge/munged.pid" || { echo "slurm-test: munged did not start" >&2; exit 1; }
pids+=("$(cat "$state/munge/munged.pid")")

cat > "$state/slurm.conf" <<CONF
ClusterName=quorrel-test
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/linear
ReturnToService=2
StateSaveLocation=$state/ctld
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/slurmctld.pid
SlurmdPidFile=$state/slurmd.pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
SlurmctldPort=16817
SlurmdPort=16818
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
KillWait=10
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$state/slurm.conf"
/usr/sbin/slurmctld -f "$SLURM_CONF"
wait_for 10 test -s "$state/slurmctld.pid" || { cat "$state/slurmctld.log" >&2; exit 1; }
pids+=("$(cat "$state/slurmctld.pid")")
/usr/sbin/slurmd -f "$SLURM_CONF"
wait_for 10 test -s "$state/slurmd.pid" || { cat "$state/slurmd.log" >&2; exit 1; }
pids+=("$(cat "$state/slurmd.pid")")
wait_for 30 sh -c "sinfo -h -o %t | grep -q idle" || { sinfo >&2; cat "$state/slurmctld.log" >&2; exit 1; }
echo "slurm-test: one-node cluster up on $node"

search_script='uci
setoption name OwnBook value false
setoption name Log To Stdout value true
isready
position startpos
go depth 8'

# A two-rank search: a best move, and the statistics lines of both ranks.
two_ranks() {  # label, launcher words...
  local label=$1; shift
  local out="$state/$label.out"
  if ! { printf '%s\n' "$search_script"; wait_for 60 grep -q '^bestmove' "$out"; printf 'quit\n'; } |
      timeout 120 "$@" > "$out" 2>&1; then
    fail "$label: the job did not end cleanly"; tail -5 "$out" >&2; return
  fi
  grep -q '^bestmove' "$out" || { fail "$label: no best move"; return; }
  local ranks
  ranks=$(grep -cE '^[^ ]+ [^ ]+ +[01]:INFO time shares' "$out" || true)
  [ "$ranks" = 2 ] || { fail "$label: $ranks ranks reported their statistics, 2 expected"; return; }
  pass "$label: both ranks searched and the job ended"
}

two_ranks srun srun -n 2 --mpi=pmi2 "$engine"
two_ranks salloc salloc -n 2 mpiexec.mpich -n 2 "$engine"
[ -z "$(left_in_shm)" ] || fail "segments left after the clean jobs: $(left_in_shm | tr '\n' ' ')"

# Without the MPI plug-in every task is a job of its own: refused.
out="$state/no-plugin.out"
if printf 'uci\nquit\n' | timeout 60 srun -n 2 "$engine" > "$out" 2>&1; then
  fail "a start without the MPI plug-in was not refused"
elif grep -q "MPI sees each as a job of its own" "$out"; then
  pass "a start without the MPI plug-in is refused with a reason"
else
  fail "a start without the MPI plug-in ended without the reason"; tail -5 "$out" >&2
fi

# A job whose input stays open (a GUI): srun reads a pipe this script holds.
start_held_job() {  # output file; sets job_pid
  rm -f "$state/input"
  mkfifo "$state/input"
  srun -n 2 --mpi=pmi2 "$engine" < "$state/input" > "$1" 2>&1 &
  job_pid=$!
  exec 3>"$state/input"
  printf 'uci\nisready\n' >&3
  wait_for 30 grep -q readyok "$1" || fail "the job did not start"
}
end_of_job() {  # seconds to wait; prints the seconds srun took from now
  local began
  began=$(date +%s.%N)
  for _ in $(seq $(($1 * 10))); do kill -0 "$job_pid" 2>/dev/null || break; sleep 0.1; done
  echo "$(date +%s.%N) - $began" | bc
}
close_held_job() {
  exec 3>&-
  kill -9 "$job_pid" 2>/dev/null || true
  wait "$job_pid" 2>/dev/null || true
}

# A rank killed under plain srun (which leaves the others running): the job
# must end all the same, within the engine's peer timeout and a margin.
start_held_job "$state/killed.out"
rank1=""
for pid in $(pgrep -f "^$engine" || true); do
  if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qx 'SLURM_PROCID=1'; then rank1=$pid; fi
done
if [ -n "$rank1" ]; then
  kill -9 "$rank1"
  took=$(end_of_job 30)
  if awk -v t="$took" 'BEGIN { exit !(t <= 10) }'; then
    pass "a killed rank under plain srun ended the step after $took s"
  else
    fail "the step took $took s to end after its rank 1 was killed (limit 10)"
  fi
else
  fail "rank 1 of the job not found"
fi
close_held_job

# SIGTERM to the tasks (scancel -s TERM): they end in order and leave no
# segment. (SIGTERM to srun itself kills the tasks at once; what they leave,
# like the killed job's segment, is the next job's to remove: checked last.)
shm_killed=$(ls /dev/shm 2>/dev/null | sort)
start_held_job "$state/term.out"
scancel -s TERM "$(squeue -h -o %i | head -1)"
took=$(end_of_job 30)
close_held_job
left=$(comm -13 <(echo "$shm_killed") <(ls /dev/shm 2>/dev/null | sort) | grep "\.${node}_" || true)
if [ -z "$left" ]; then
  pass "scancel -s TERM ended the job in $took s and left no segment"
else
  fail "scancel -s TERM left: $(echo "$left" | tr '\n' ' ')"
fi
two_ranks srun-after srun -n 2 --mpi=pmi2 "$engine"
[ -z "$(left_in_shm)" ] || fail "segments left after the last job: $(left_in_shm | tr '\n' ' ')"

[ "$failures" = 0 ] && echo "slurm-test: all passed" || echo "slurm-test: $failures failed" >&2
exit $((failures > 0))
