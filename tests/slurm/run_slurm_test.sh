#!/usr/bin/env bash
# Runs examples/slurm_array.sh as its header says on a one-node Slurm of its
# own (munged, slurmctld and slurmd on localhost, every file in a temporary
# folder, stopped at the end), and srun's MPI, against single batches:
#
#   bash tests/slurm/run_slurm_test.sh VERDALIS_BATCH
#
# Exits 77 (skipped) only when the daemons cannot start here, saying why.
set -euo pipefail
batch=$(realpath "$1")
example=$(realpath "$(dirname "$0")/../../examples/slurm_array.sh")
skip=77

work=$(mktemp -d /tmp/verdalis-slurm.XXXXXX)
chmod 755 "$work" # munged wants its socket's folder open to every user
pids=()
stop_all() {
    local status=$?
    set +e # whatever fails here, the daemons stop and the folder goes
    if [ -n "${SLURM_CONF:-}" ] && [ -S "$work/munge.socket" ]; then
        scancel --full --quiet --user="$(id -un)" 2>/dev/null || true
        for _ in $(seq 50); do
            [ -z "$(squeue --noheader 2>/dev/null)" ] && break
            sleep 0.1
        done
    fi
    for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ] && [ "$status" -ne "$skip" ]; then
        for log in "$work"/*.log; do
            echo "--- $log" && tail -n 20 "$log"
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap stop_all EXIT
trap 'exit 1' INT TERM

skip() {
    echo "SKIPPED: $*"
    exit "$skip"
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Two ports nothing listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 40000))
        [[ " $* " == *" $port "* ]] && continue
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
    done
    echo "$port"
}
ctld_port=$(free_port)
slurmd_port=$(free_port "$ctld_port")

for program in munged mungekey slurmctld slurmd sbatch srun; do
    command -v "$program" >/dev/null || skip "$program is not installed (bash scripts/deps.sh slurm)"
done

# --- munge ------------------------------------------------------------------
mungekey --create --keyfile="$work/munge.key" 2>"$work/mungekey.log" ||
    skip "mungekey cannot make a key: $(cat "$work/mungekey.log")"
munged --foreground --force --socket="$work/munge.socket" --key-file="$work/munge.key" \
    --pid-file="$work/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge.seed" \
    >>"$work/munged.log" 2>&1 &
pids+=($!)

# --- slurm.conf ----------------------------------------------------------------
mkdir -p "$work/state" "$work/spool" "$work/jobs"
cat >"$work/slurm.conf" <<EOF
ClusterName=verdalis-test
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
# A requeued job waits cred_expire seconds (120 by default) before it starts again.
AuthInfo=socket=$work/munge.socket,cred_expire=5
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
# Jobs whose wait is over start within a second, not a minute.
SchedulerParameters=sched_interval=1,bf_interval=1
MpiDefault=none
ReturnToService=2
KillWait=2
MinJobAge=600
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=500 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$work/slurm.conf

for _ in $(seq 50); do
    [ -S "$work/munge.socket" ] && break
    sleep 0.1
done
[ -S "$work/munge.socket" ] || skip "munged did not start: $(tail -n 3 "$work/munged.log" 2>/dev/null)"

slurmctld -D -f "$work/slurm.conf" >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$work/slurm.conf" >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 150); do
    [ "$(sinfo --noheader --nodes=localhost --format=%t 2>/dev/null)" = idle ] && break
    sleep 0.2
done
[ "$(sinfo --noheader --nodes=localhost --format=%t 2>/dev/null)" = idle ] ||
    skip "the node did not come up: $(tail -n 3 "$work/slurmctld.log" "$work/slurmd.log" 2>/dev/null)"
echo "$SECONDS s: one-node Slurm up: $(sinfo --version), $(nproc) CPUs"

# --- helpers ---------------------------------------------------------------------
# Waits until nothing of the job (every task of an array) is pending or running.
wait_done() {
    local job=$1
    for _ in $(seq 600); do
        [ -z "$(squeue --noheader --jobs="$job" 2>/dev/null)" ] && return 0
        sleep 0.2
    done
    fail "job $job still not done: $(squeue --jobs="$job")"
}
state() { scontrol show job "$1" | grep -o 'JobState=[A-Z_]*' | head -n 1 | cut -d= -f2; }
rows() { cat "$@" 2>/dev/null | grep -c '^[0-9]' || true; }
# The same results: equal but for the lines that say how the file was made.
same_results() {
    cmp <(grep -v '^# \(command\|part\):' "$1") <(grep -v '^# \(command\|part\):' "$2") ||
        fail "$2 differs from $1"
}
expect_files() {
    local dir=$1 left
    shift
    left=$(cd "$dir" && ls -A | sort | tr '\n' ' ')
    [ "$left" = "$* " ] || fail "$dir holds: $left; expected: $*"
}
# The header's sbatch line as it stands; its job id from what sbatch says.
submit() {
    local said
    said=$("$@")
    [[ $said =~ ^Submitted\ batch\ job\ ([0-9]+)$ ]] || fail "$* said: $said"
    echo "${BASH_REMATCH[1]}"
}
parts_of() {
    local i
    for ((i = $1; i <= $2; ++i)); do printf 'part_%04d.csv part_%04d_stats.csv ' "$i" "$i"; done
}
# The join of the array's tasks FIRST to LAST, once done, holds the single
# batch's results in SINGLE.
expect_joined() {
    local single=$1 job=$2 join=$3 first=$4 last=$5
    wait_done "$join"
    [ "$(state "$join")" = COMPLETED ] || fail "join $join ended $(state "$join"): $(cat "slurm-$join.out")"
    same_results "$single/runs.csv" "verdalis-$job/all.csv"
    same_results "$single/stats.csv" "verdalis-$job/stats.csv"
    # shellcheck disable=SC2046 # one word a file
    expect_files "verdalis-$job" all.csv $(parts_of "$first" "$last") stats.csv tasks
}
# Signals the verdalis-batch of a running task (or scancels the task) once its
# part holds some rows (five runs' by default), and waits for the task to end.
kill_mid_run() {
    local task=$1 signal=$2 part=$3 enough=${4:-2505} id pid
    for _ in $(seq 400); do
        [ "$(rows "$part.partial")" -ge "$enough" ] && break
        sleep 0.05
    done
    id=$(scontrol show job "$task" | grep -o '^JobId=[0-9]*' | cut -d= -f2)
    if [ "$signal" = scancel ]; then
        scancel "$task"
    else
        for pid in $(scontrol listpids "$id" | awk '$1 ~ /^[0-9]+$/ { print $1 }'); do
            [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = verdalis-batch ] && kill -s "$signal" "$pid"
        done
    fi
    for _ in $(seq 100); do
        case $(state "$task") in PENDING | RUNNING | CONFIGURING | COMPLETING) sleep 0.1 ;; *) break ;; esac
    done
    [ -e "$part.partial" ] && [ ! -e "$part" ] || fail "task $task was not stopped mid-run by $signal"
    echo "$SECONDS s: $signal: task $task $(state "$task"), $(rows "$part.partial") rows kept"
}

cd "$work/jobs"
export VERDALIS_BATCH=$batch OPTIONS="--percent 50,70 --death-age 20 --steps 500 --seed 7"
mkdir one one_thinned mpi
# shellcheck disable=SC2086 # OPTIONS is a list of words
(cd one && "$batch" $OPTIONS --runs 100 --quiet --table runs.csv --stats stats.csv)
echo "$SECONDS s: the single batch done"

# --- an array and its join ------------------------------------------------------------
export RUNS_PER_TASK=10
job=$(sbatch --parsable --array=0-9 "$example")
join=$(submit sbatch --dependency=afterany:$job "$example" join $job)
expect_joined one "$job" "$join" 0 9
for out in slurm-*.out; do
    [ -s "$out" ] && fail "$out is not empty: $(cat "$out")"
done
echo "$SECONDS s: PASSED: an array of 10 tasks and its join equal one batch"

# --- tasks killed mid-run, requeued and resumed; the join while one is missing --------
# In the same folder as the array before, with fewer tasks: its parts stay out.
# One task at a time (%1), so that each is caught mid-run.
export RUNS_PER_TASK=20
job=$(sbatch --parsable --array=0-4%1 "$example")
join=$(submit sbatch --dependency=afterany:$job "$example" join $job)
# What ends a task: the kernel's out-of-memory killer, scancel, signals to the program.
signals=(KILL scancel TERM HUP INT)
for task in 0 1 2 3 4; do
    kill_mid_run "${job}_$task" "${signals[task]}" "verdalis-$job/part_000$task.csv"
    # The last one is requeued only after the join has failed without it.
    [ "$task" -lt 4 ] && scontrol requeue "${job}_$task"
done
wait_done "$join"
[ "$(state "$join")" = FAILED ] || fail "join $join without task 4 ended $(state "$join")"
grep -q "tasks without their part: ${job}_4;" "slurm-$join.out" ||
    fail "join $join does not name task 4: $(cat "slurm-$join.out")"
[ ! -e "verdalis-$job/all.csv" ] && [ ! -e "verdalis-$job/all.csv.partial" ] ||
    fail "the failed join left a table"
status=0
"$example" join $job 2>by_hand.err || status=$?
[ "$status" -eq 2 ] && grep -q "without their part: ${job}_4;" by_hand.err ||
    fail "the join by hand ended $status: $(cat by_hand.err)"
scontrol requeue "${job}_4"
wait_done "$job"
join=$(submit sbatch --dependency=afterany:$job "$example" join $job)
expect_joined one "$job" "$join" 0 4
for task in 0 1 2 3 4; do
    grep -q "task $task continues" "slurm-${job}_$task.out" || fail "task $task did not resume"
done
echo "$SECONDS s: PASSED: tasks ended by ${signals[*]}, requeued and resumed, and the join while one was missing"

# --- thinned tables: a killed task resumes, statistics stay whole -------------------------
OPTIONS+=" --table-every 50"
# shellcheck disable=SC2086
(cd one_thinned && "$batch" $OPTIONS --runs 100 --quiet --table runs.csv --stats stats.csv)
# Counted from 1, as many arrays are.
export RUNS_PER_TASK=50
job=$(sbatch --parsable --array=1-2 "$example")
join=$(submit sbatch --dependency=afterany:$job "$example" join $job)
kill_mid_run "${job}_1" KILL "verdalis-$job/part_0001.csv" 30
scontrol requeue "${job}_1"
# Out of time: Slurm's SIGTERM; the task keeps what its statistics need, so
# that the resume does not run its runs again.
kill_mid_run "${job}_2" TERM "verdalis-$job/part_0002.csv" 30
[ -s "verdalis-$job/part_0002.csv.partial.sums" ] || fail "task 2 kept no sums at SIGTERM"
scontrol requeue "${job}_2"
expect_joined one_thinned "$job" "$join" 1 2
grep -q "task 1 continues" "slurm-${job}_1.out" || fail "the thinned task 1 did not resume"
# The requeued task's log holds both tries.
grep -q "stopped by SIGTERM" "slurm-${job}_2.out" && grep -q "task 2 continues" "slurm-${job}_2.out" ||
    fail "task 2's log lost a try: $(cat "slurm-${job}_2.out")"
echo "$SECONDS s: PASSED: a thinned array from task 1, tasks killed and stopped, resumed, joins with whole statistics"

# --- a task Slurm has forgotten, submitted anew for its job -------------------------------
# What a user does once scontrol requeue fails: the task alone, naming the
# original job; it must compute that task's runs into that job's folder, even
# with another RUNS_PER_TASK in the environment.
job=$(sbatch --parsable --array=0-1 "$example")
kill_mid_run "${job}_1" KILL "verdalis-$job/part_0001.csv" 30
wait_done "$job"
again=$(RUNS_PER_TASK=7 sbatch --parsable --array=1 "$example" "$job")
wait_done "$again"
grep -q "task 1 continues verdalis-$job/part_0001.csv.partial" "slurm-${again}_1.out" ||
    fail "the task submitted anew did not continue: $(cat "slurm-${again}_1.out")"
[ ! -e "verdalis-$again" ] || fail "the task submitted anew made a folder of its own"
"$example" join "$job" || fail "the join of $job after its task was submitted anew failed"
same_results one_thinned/runs.csv "verdalis-$job/all.csv"
same_results one_thinned/stats.csv "verdalis-$job/stats.csv"
# The misstep: without the job id, the task is an array of one of its own,
# whose part says so and joins with no other job's.
loose=$(sbatch --parsable --array=1 "$example")
wait_done "$loose"
status=0
"$batch" join --table mixed.csv "verdalis-$job/part_0000.csv" "verdalis-$loose/part_0001.csv" \
    2>mixed.err || status=$?
[ "$status" -eq 2 ] && grep -q -- "--part-of differ" mixed.err ||
    fail "a part of another array joined ($status): $(cat mixed.err)"
echo "$SECONDS s: PASSED: a task submitted anew for its job computes its own runs into its folder"

# --- srun's MPI -----------------------------------------------------------------------
srun --mpi=list 2>&1 | grep -q pmix || fail "srun has no pmix: $(srun --mpi=list 2>&1)"
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
OPTIONS=${OPTIONS% --table-every 50}
# shellcheck disable=SC2086
(cd mpi && srun --mpi=pmix -n 2 "$batch" $OPTIONS --runs 100 --quiet --table runs.csv --stats stats.csv)
cmp one/runs.csv mpi/runs.csv && cmp one/stats.csv mpi/stats.csv ||
    fail "srun --mpi=pmix -n 2 wrote other bytes than one process"
expect_files mpi runs.csv stats.csv
echo "$SECONDS s: PASSED: srun --mpi=pmix -n 2 writes the bytes of one process"
