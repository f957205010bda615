#!/usr/bin/env bash
# What a batch pays for running under mpirun: the same work in one process
# with --threads 2, under `mpirun -n 2`, and under `mpirun -n 2` with Open
# MPI's plain shared-memory and TCP transports chosen, beside what MPI itself
# costs (mpirun of /bin/true, and of a program that only starts and ends MPI).
# Prints the median wall time of each over REPEAT alternating rounds.
#
#   bash bench/mpi/fixed_cost.sh [BUILD_DIR] [RUNS] [STEPS] [REPEAT]
#
# Defaults: build/release, 480 runs of 1000 steps, 5 rounds. Measure on a
# quiet machine: two processes on two cores leave nothing for anything else.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-480}
steps=${3:-1000}
repeat=${4:-5}
batch=$build/batch/verdalis-batch
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/init_only.c" <<'C'
#include <mpi.h>
int main(int argc, char** argv)
{
    int provided;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    return MPI_Finalize();
}
C
mpicc -O2 "$work/init_only.c" -o "$work/init_only"

options=(--runs "$runs" --steps "$steps" --seed 1 --quiet --table /dev/null)
plain=(--mca pml ob1 --mca btl self,vader,tcp)
names=("one process, --threads 2" "mpirun -n 2" "mpirun -n 2, ${plain[*]}"
       "mpirun -n 2 /bin/true" "mpirun -n 2, MPI_Init and MPI_Finalize only"
       "the same, ${plain[*]}")
run_case() {
    case $1 in
    0) "$batch" "${options[@]}" --threads 2 ;;
    1) mpirun -n 2 "$batch" "${options[@]}" ;;
    2) mpirun "${plain[@]}" -n 2 "$batch" "${options[@]}" ;;
    3) mpirun -n 2 /bin/true ;;
    4) mpirun -n 2 "$work/init_only" ;;
    5) mpirun "${plain[@]}" -n 2 "$work/init_only" ;;
    esac
}
for ((round = 0; round < repeat; ++round)); do
    for i in "${!names[@]}"; do
        start=$(date +%s.%N)
        run_case "$i" >/dev/null
        awk -v i="$i" -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print i, b - a }' >>"$work/times"
    done
done
echo "$runs runs of $steps steps, median of $repeat ($(nproc) cores):"
for i in "${!names[@]}"; do
    median=$(awk -v i="$i" '$1 == i { print $2 }' "$work/times" | sort -g |
        awk '{ t[NR] = $1 } END { printf "%.2f", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
    printf '  %-58s %6s s\n' "${names[$i]}" "$median"
done
