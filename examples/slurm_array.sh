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
# an earlier one are never mixed in. The first task to start writes the
# array's shape (first task, last task, runs a task) to verdalis-JOB/tasks;
# every task and the join go by it, and each part's '# part of:' line names
# the whole batch, so the join refuses a part with runs not its own.
#
# A task that failed (killed, out of time) is started again with
#   scontrol requeue JOB_i
# and continues its chunk with --resume. Once Slurm has forgotten the task
# (MinJobAge), submit it anew, naming the original job: it computes that
# task's runs into verdalis-JOB, continuing what it left:
#   sbatch --array=i examples/slurm_array.sh JOB
# The join names the tasks whose part is missing and fails; run them again,
# then submit the join again. Logs are appended to, so a requeued task's log
# keeps what the earlier try said.
#
# CPUs: one a task unless given, e.g. sbatch -c 4 --array=0-9 ...; the program
# comes from VERDALIS_BATCH, else from PATH.
#SBATCH --job-name=verdalis
#SBATCH --time=02:00:00
#SBATCH --open-mode=append
set -euo pipefail

BATCH=${VERDALIS_BATCH:-verdalis-batch}
RUNS_PER_TASK=${RUNS_PER_TASK:-100}
# Every task must use the same options, seed included.
OPTIONS=${OPTIONS:---percent 10:10:90 --death-age 20,30 --steps 2000 --seed 42}

# Messages name the script, not the copy sbatch runs.
me=slurm_array.sh

usage() {
    echo "$me: $*" >&2
    echo "usage: sbatch --array=0-9 $me | sbatch --array=I $me JOB (task I of job JOB again)" \
        "| $me join JOB" >&2
    exit 2
}

need_program() {
    command -v "$BATCH" >/dev/null ||
        usage "cannot run $BATCH; set VERDALIS_BATCH to the path of verdalis-batch" \
            "(sbatch passes it on: VERDALIS_BATCH=/path/to/verdalis-batch sbatch ...)"
}

need_job() {
    [[ $1 =~ ^[0-9]+$ ]] && return
    [[ -z $1 ]] && usage "give the job id of the array"
    usage "'$1' is not a job id"
}

# Reads the array's shape from DIR/tasks into first, last and per_task.
read_tasks() {
    local dir=$1 job=$2
    [[ -s $dir/tasks ]] || usage "no task of job $job has started in $dir"
    read -r first last per_task <"$dir/tasks"
    # Written by an earlier version: the runs a task were not recorded.
    per_task=${per_task:-$RUNS_PER_TASK}
}

join_parts() {
    need_job "$1"
    need_program
    local job=$1
    local dir=verdalis-$job
    local first last per_task i part missing='' tables='' stats=''
    read_tasks "$dir" "$job"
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
            "failed (scontrol requeue TASK, or if Slurm has forgotten it:" \
            "sbatch --array=I $me $job), then submit the join again" >&2
        exit 2
    fi
    # shellcheck disable=SC2086 # the part names are plain words
    "$BATCH" join --table "$dir/all.csv" $tables
    # shellcheck disable=SC2086
    "$BATCH" join --stats "$dir/stats.csv" $stats
}

# Task SLURM_ARRAY_TASK_ID of job $1, or of this array when none is given.
run_chunk() {
    [[ -n ${SLURM_ARRAY_TASK_ID:-} ]] || usage "start this as a job array: sbatch --array=0-9 $me"
    local task=$SLURM_ARRAY_TASK_ID job=${1:-$SLURM_ARRAY_JOB_ID}
    need_job "$job"
    need_program
    local dir=verdalis-$job first last per_task part
    if [[ -z ${1:-} ]]; then
        mkdir -p "$dir"
        # The first task to get here records the shape; the others keep it.
        # shellcheck disable=SC2153 # Slurm sets both
        echo "$SLURM_ARRAY_TASK_MIN $SLURM_ARRAY_TASK_MAX $RUNS_PER_TASK" >"$dir/tasks.$task"
        ln "$dir/tasks.$task" "$dir/tasks" 2>/dev/null || true
        rm -f -- "$dir/tasks.$task"
    fi
    read_tasks "$dir" "$job"
    ((first <= task && task <= last)) ||
        usage "job $job has tasks $first-$last, not $task"
    part=$dir/part_$(printf %04d "$task")
    local resume=
    if [[ -s $part.csv.partial ]]; then
        resume=--resume
        echo "$me: task $task continues $part.csv.partial"
    else
        # Killed before it wrote a line: what it left is in the way of a new start.
        rm -f -- "$part.csv.partial" "${part}_stats.csv.partial"
    fi
    # shellcheck disable=SC2086 # OPTIONS is a list of words
    "$BATCH" $OPTIONS --first-run $(((task - first) * per_task + 1)) --runs "$per_task" \
        --part-of "1-$(((last - first + 1) * per_task))" \
        --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet \
        --table "$part.csv" --stats "${part}_stats.csv" $resume
}

case ${1:-} in
join) join_parts "${2:-}" ;;
*) run_chunk "${1:-}" ;;
esac
