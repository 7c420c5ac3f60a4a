#!/usr/bin/env bash
# Checks the layers, installs the dependencies, builds (warnings in our code
# are errors here), and runs the whole test suite twice: a Release build
# (followed by the check of the bench's node count), then a build under
# AddressSanitizer and UndefinedBehaviorSanitizer; then fuzzes the unpacking of
# every message type for a bounded time; then the simulation build and a
# small search of four simulated ranks on two simulated hosts; last, the
# suite once more against Open MPI, and the engine under a one-node SLURM.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/check-layers.sh
bash scripts/install-deps.sh

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DQUORREL_WERROR=ON
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
sh bench/bench.sh --check build

# MPICH keeps some allocations until exit; leak reports would be about it, not us.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORREL_SANITIZE=ON -DQUORREL_WERROR=ON
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 900

bash scripts/fuzz.sh 30

bash scripts/build.sh build-sim -DQUORREL_SIMULATION=ON
python3 bench/simulate.py --build build-sim --platform ethernet --ranks 4 --depth 6 --count 3 --check

# Open MPI refuses root and more ranks than cores unless told; the tests run
# jobs of up to eight ranks on any machine. Left out there: the tests that
# start simulated hosts with MPICH's per-host environment syntax (-env), and
# those that expect MPICH's launcher's own ways (its exit code 0 after a
# SIGTERM it passed on; the segment a whole killed job leaves behind).
mpich_launcher_only='TwoHosts|ChunksGoOnlyToTheLowestRankOfTheOtherHost|HashSizeChangeRecreatesTheSegmentOfEveryHost'
mpich_launcher_only+='|TerminationSignal.*JobOfTwo|KilledJobsSegmentGoesWhenTheNextJobEnds/Mpiexec|FallsBackWhenTheCommandFailsToStart'
bash scripts/build.sh build-openmpi --mpi=openmpi -DCMAKE_BUILD_TYPE=Release -DQUORREL_LTO=OFF -DQUORREL_WERROR=ON
OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 \
  ctest --test-dir build-openmpi --output-on-failure -j"$(nproc)" --timeout 600 -E "$mpich_launcher_only"

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO bash scripts/slurm-test.sh build
