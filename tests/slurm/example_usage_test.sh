#!/usr/bin/env bash
# examples/slurm_array.sh used wrongly, without Slurm: each misstep ends with
# exit status 2, one line naming what is wrong and a usage line, and leaves
# nothing behind.
#
#   bash tests/slurm/example_usage_test.sh VERDALIS_BATCH
set -euo pipefail
batch=$(realpath "$1")
example=$(realpath "$(dirname "$0")/../../examples/slurm_array.sh")
work=$(mktemp -d /tmp/verdalis-example.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir verdalis-41
echo "0 3 10" >verdalis-41/tasks
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Each case: what it is, the environment, the arguments | the message's start.
cases=(
    "join without a job id|VERDALIS_BATCH=$batch|join|slurm_array.sh: give the job id of the array"
    "join with a word for a job id|VERDALIS_BATCH=$batch|join x|slurm_array.sh: 'x' is not a job id"
    "join of a job that never ran|VERDALIS_BATCH=$batch|join 7|slurm_array.sh: no task of job 7 has started in verdalis-7"
    "join without the program|VERDALIS_BATCH=$work/none|join 41|slurm_array.sh: cannot run $work/none; set VERDALIS_BATCH"
    "a task outside a job array|VERDALIS_BATCH=$batch||slurm_array.sh: start this as a job array"
    "a task again of a job that never ran|VERDALIS_BATCH=$batch SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_JOB_ID=50|7|slurm_array.sh: no task of job 7 has started"
    "a task again outside its job's tasks|VERDALIS_BATCH=$batch SLURM_ARRAY_TASK_ID=9 SLURM_ARRAY_JOB_ID=50|41|slurm_array.sh: job 41 has tasks 0-3, not 9"
    "a task without the program|VERDALIS_BATCH=verdalis-batch-missing SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_JOB_ID=50 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=3||slurm_array.sh: cannot run verdalis-batch-missing; set VERDALIS_BATCH"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name environment arguments message <<<"$case"
    status=0
    # shellcheck disable=SC2086 # the environment and arguments are lists of words
    env -u SLURM_ARRAY_TASK_ID $environment bash "$example" $arguments >out 2>err || status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status: $(cat err)"
    [ "$(wc -l <err)" -eq 2 ] && [[ $(head -n 1 err) == "$message"* ]] &&
        [[ $(tail -n 1 err) == "usage: "* ]] || fail "$name said: $(cat err)"
    [ ! -s out ] || fail "$name wrote to standard output: $(cat out)"
    left=$(ls -A | tr '\n' ' ')
    [ "$left" = "err out verdalis-41 " ] || fail "$name left: $left"
    [ "$(ls -A verdalis-41)" = tasks ] || fail "$name wrote into verdalis-41: $(ls -A verdalis-41)"
done
echo "PASSED: ${#cases[@]} missteps of slurm_array.sh end with exit status 2 and a usage line"
