#!/usr/bin/env bash
# Installs the Debian packages Quorrel builds, runs and tests with. Idempotent.
set -euo pipefail
# clang and its runtime libraries build the fuzz targets (libFuzzer with the sanitizers);
# libsimgrid-dev the simulation build (smpicc, smpicxx, smpirun); Open MPI the
# second MPI library a tree can be built against (scripts/build.sh
# --mpi=openmpi); SLURM and munge the one-node cluster of scripts/slurm-test.sh.
PACKAGES=(mpich libmpich-dev libargtable2-dev libgtest-dev cmake g++ make clang libclang-rt-14-dev libsimgrid-dev
          openmpi-bin libopenmpi-dev slurm-wlm munge bc)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
# Open MPI's alternatives (priority 50) take over mpicc, mpicxx, mpiexec and
# the mpi include folder from MPICH (40): MPICH stays the default.
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
for pair in mpi:/usr/bin/mpicc.mpich mpirun:/usr/bin/mpirun.mpich; do
  name=${pair%%:*}
  case "$(update-alternatives --query "$name" 2>/dev/null | sed -n 's/^Value: //p')" in
    *mpich*) ;;
    *) $SUDO update-alternatives --set "$name" "${pair#*:}" >/dev/null 2>&1 || true ;;
  esac
done
