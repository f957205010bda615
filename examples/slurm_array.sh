#!/bin/bash
# A batch split across the tasks of a Slurm job array, one chunk of runs a
# task, joined once every task has finished:
#
#   job=$(sbatch --parsable --array=0-9 examples/slurm_array.sh)
#   sbatch --dependency=afterok:$job --wrap \
#       "verdalis-batch join --table all.csv --stats stats.csv chunks/part_*.csv"
#
# Run i of a combination gives the same rows whatever task computes it, so
# all.csv and stats.csv equal what a single verdalis-batch would write. A task
# that is requeued after a failure continues its chunk with --resume.
#SBATCH --job-name=verdalis-chunk
#SBATCH --cpus-per-task=4
#SBATCH --time=02:00:00
set -euo pipefail

BATCH=${VERDALIS_BATCH:-verdalis-batch}
RUNS_PER_TASK=${RUNS_PER_TASK:-100}
# Every task must use the same options, seed included.
OPTIONS=${OPTIONS:---percent 10:10:90 --death-age 20,30 --steps 2000 --seed 42}

task=${SLURM_ARRAY_TASK_ID:?start this as a job array: sbatch --array=0-9 $0}
first=$((task * RUNS_PER_TASK + 1))
table=chunks/part_$(printf %04d "$task").csv
mkdir -p chunks
resume=()
[[ -e $table.partial ]] && resume=(--resume)

# shellcheck disable=SC2086 # OPTIONS is a list of words
"$BATCH" $OPTIONS --first-run "$first" --runs "$RUNS_PER_TASK" \
    --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet --table "$table" "${resume[@]}"
