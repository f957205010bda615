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
    if [ -n "${SLURM_CONF:-}" ] && [ -S "$work/munge.socket" ]; then
        scancel --full --quiet --user=root 2>/dev/null || true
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
AuthInfo=socket=$work/munge.socket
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
echo "one-node Slurm up: $(sinfo --version), $(nproc) CPUs"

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
# Whole runs in a part so far: rows of its last step.
rows() { cat "$@" 2>/dev/null | grep -c '^[0-9]' || true; }
# The same results: equal but for the provenance lines.
same_results() {
    cmp <(grep -v '^# \(command\|part\):' "$1") <(grep -v '^# \(command\|part\):' "$2") ||
        fail "$1 differs from $2"
}
expect_files() {
    local dir=$1
    shift
    local left
    left=$(cd "$dir" && ls -A | sort | tr '\n' ' ')
    [ "$left" = "$* " ] || fail "$dir holds: $left; expected: $*"
}

cd "$work/jobs"
export VERDALIS_BATCH=$batch RUNS_PER_TASK=25 OPTIONS="--percent 50,70 --death-age 20 --steps 1000 --seed 7"
# shellcheck disable=SC2086 # OPTIONS is a list of words
"$batch" $OPTIONS --runs 100 --quiet --table single.csv --stats single_stats.csv 2>/dev/null
parts="part_0000.csv part_0000_stats.csv part_0001.csv part_0001_stats.csv part_0002.csv part_0002_stats.csv part_0003.csv part_0003_stats.csv"

# --- an array and its join ------------------------------------------------------------
job=$(sbatch --parsable --array=0-3 "$example")
join=$(sbatch --parsable --dependency=afterany:$job "$example" join $job)
wait_done "$join"
[ "$(state "$join")" = COMPLETED ] || fail "join $join ended $(state "$join"): $(cat "slurm-$join.out")"
same_results single.csv "verdalis-$job/all.csv"
same_results single_stats.csv "verdalis-$job/stats.csv"
expect_files "verdalis-$job" all.csv $parts stats.csv tasks
echo "PASSED: an array of 4 tasks and its join equal one batch"
