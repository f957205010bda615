#!/usr/bin/env bash
# What --resume of a batch with a thinned table and statistics costs: the
# whole batch, then the same batch stopped by SIGTERM about halfway and
# resumed. The resume should take the missing runs' share of the whole,
# (N - k) / N, not more: the runs already written are not run again.
# Prints, for each of REPEAT rounds and as medians, the whole batch's time,
# k, and the resume's time against (N - k) / N of the whole, in CPU seconds
# (user + system, which other work on the machine barely moves) and wall.
#
#   bash bench/batch/thinned_resume.sh [BUILD_DIR] [RUNS] [STEPS] [REPEAT]
#
# Defaults: build/release, 400 runs of 1000 steps, 3 rounds, one thread (so
# that the stop falls between runs as a task's does). Measure on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
runs=${2:-400}
steps=${3:-1000}
repeat=${4:-3}
batch=$(realpath "$build/batch/verdalis-batch")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
options=(--percent "40,60" --death-age 25 --steps "$steps" --runs "$runs" --seed 3
    --table-every 50 --threads 1 --quiet)
calc() { awk "BEGIN { print $* }"; }
# Runs a command; sets cpu and wall to its seconds.
timed() {
    /usr/bin/time -f '%U %S %e' -o time.out "$@"
    read -r user system wall <time.out
    cpu=$(calc "$user + $system")
}

wholes=() ratios=() walls=()
for ((round = 1; round <= repeat; ++round)); do
    rm -f ./*.csv ./*.partial ./*.sums
    timed "$batch" "${options[@]}" --table whole.csv --stats whole_stats.csv
    whole=$cpu wholeWall=$wall
    # Stopped about halfway through.
    "$batch" "${options[@]}" --table t.csv --stats s.csv 2>stop.err &
    pid=$!
    sleep "$(calc "$wholeWall / 2")"
    kill -TERM "$pid"
    wait "$pid" || true
    [[ $(cat stop.err) =~ after\ ([0-9]+)\ of\ ([0-9]+)\ runs ]] || { cat stop.err; exit 1; }
    k=${BASH_REMATCH[1]} n=${BASH_REMATCH[2]}
    timed "$batch" "${options[@]}" --table t.csv --stats s.csv --resume
    cmp <(grep -v '^# command' s.csv) <(grep -v '^# command' whole_stats.csv) >/dev/null ||
        { echo "the resumed statistics differ"; exit 1; }
    ratio=$(calc "$cpu / ($whole * ($n - $k) / $n)")
    wallRatio=$(calc "$wall / ($wholeWall * ($n - $k) / $n)")
    printf 'round %d: whole %.2f s CPU (%.2f s wall); stopped at %d of %d runs; resume %.2f s CPU (%.2f s wall); resume / ((N-k)/N of the whole): %.3f CPU, %.3f wall\n' \
        "$round" "$whole" "$wholeWall" "$k" "$n" "$cpu" "$wall" "$ratio" "$wallRatio"
    wholes+=("$whole") ratios+=("$ratio") walls+=("$wallRatio")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf 'median: whole %.2f s CPU; resume / ((N-k)/N of the whole) = %.3f CPU, %.3f wall (1.10 at most is the target)\n' \
    "$(median "${wholes[@]}")" "$(median "${ratios[@]}")" "$(median "${walls[@]}")"
