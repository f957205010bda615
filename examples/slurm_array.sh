#!/bin/bash
# One batch split across the tasks of a Slurm job array, then joined:
#
#   job=$(sbatch --parsable --array=0-9 examples/slurm_array.sh)
#   sbatch --dependency=afterany:$job examples/slurm_array.sh join $job
#
# Task i (counted from the array's first) computes runs i*RUNS_PER_TASK+1 to
# (i+1)*RUNS_PER_TASK into verdalis-JOB/part_NNNN.csv, NNNN its task id, and
# its statistics; the join, which waits for every task to end, failed or not,
# writes verdalis-JOB/all.csv and stats.csv, equal to what a single
# verdalis-batch would write. Each array has a folder of its own, so parts of
# an earlier one are never mixed in.
#
# A task that failed (killed, out of time) is started again with
#   scontrol requeue JOB_i
# and continues its chunk with --resume. The join names the tasks whose part
# is missing and fails; requeue them, then submit the join again.
#
# CPUs: one a task unless given, e.g. sbatch -c 4 --array=0-9 ...; the program
# comes from VERDALIS_BATCH, else from PATH.
#SBATCH --job-name=verdalis
#SBATCH --time=02:00:00
set -euo pipefail

BATCH=${VERDALIS_BATCH:-verdalis-batch}
RUNS_PER_TASK=${RUNS_PER_TASK:-100}
# Every task must use the same options, seed included.
OPTIONS=${OPTIONS:---percent 10:10:90 --death-age 20,30 --steps 2000 --seed 42}

# Messages name the script, not the copy sbatch runs.
me=slurm_array.sh

join_parts() {
    local job=${1:?give the job id of the array: $me join JOB}
    local dir=verdalis-$job
    [[ -s $dir/tasks ]] || { echo "$me: no task of job $job has started in $dir" >&2; exit 2; }
    local first last i part missing='' tables='' stats=''
    read -r first last <"$dir/tasks"
    for ((i = first; i <= last; ++i)); do
        part=$dir/part_$(printf %04d "$i")
        if [[ -e $part.csv && -e ${part}_stats.csv ]]; then
            tables+=" $part.csv" stats+=" ${part}_stats.csv"
        else
            missing+=" ${job}_$i"
        fi
    done
    if [[ -n $missing ]]; then
        echo "$me: tasks without their part:$missing; wait for them, or requeue those that" \
            "failed (scontrol requeue TASK), then submit the join again" >&2
        exit 2
    fi
    # shellcheck disable=SC2086 # the part names are plain words
    "$BATCH" join --table "$dir/all.csv" $tables
    # shellcheck disable=SC2086
    "$BATCH" join --stats "$dir/stats.csv" $stats
}

run_chunk() {
    local task=${SLURM_ARRAY_TASK_ID:?start this as a job array: sbatch --array=0-9 $me}
    local dir=verdalis-$SLURM_ARRAY_JOB_ID
    local part
    part=$dir/part_$(printf %04d "$task")
    mkdir -p "$dir"
    echo "$SLURM_ARRAY_TASK_MIN $SLURM_ARRAY_TASK_MAX" >"$dir/tasks"
    local resume=
    if [[ -s $part.csv.partial ]]; then
        resume=--resume
        echo "$me: task $task continues $part.csv.partial"
    else
        # Killed before it wrote a line: what it left is in the way of a new start.
        rm -f -- "$part.csv.partial" "${part}_stats.csv.partial"
    fi
    # shellcheck disable=SC2086 # OPTIONS is a list of words
    "$BATCH" $OPTIONS --first-run $(((task - SLURM_ARRAY_TASK_MIN) * RUNS_PER_TASK + 1)) --runs "$RUNS_PER_TASK" \
        --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet \
        --table "$part.csv" --stats "${part}_stats.csv" $resume
}

if [[ ${1:-} == join ]]; then
    join_parts "${2:-}"
else
    run_chunk
fi
