#!/usr/bin/env bash
# The test command: installs what is missing, then runs the stages asked for,
# each a CMake preset of the same name configured with warnings as errors,
# built and tested. Without an argument it runs them all, in this order:
#
#   release  everything in Release: every test, the Debian package's among
#            them, after scripts/check_deps.sh has checked that deps.sh names
#            every package the build used
#   asan     the model, batch and window tests under AddressSanitizer and
#            UndefinedBehaviorSanitizer
#   tsan     the model, results and batch tests under ThreadSanitizer: the
#            threaded runner and rank 0's hand-out thread under mpirun
#   clang    the model and batch tests built with Clang: the kernels must agree
#            bit for bit and the tables come out the same with either compiler
#   fuzz     each libFuzzer target for a bounded number of inputs
#
#   bash scripts/test.sh [STAGE...]      e.g. bash scripts/test.sh release asan
#
# Prints each stage's time as it ends and all of them at the end. Fails on the
# first failing build, test, sanitizer report or fuzzer finding. A new stage
# is a preset of its name added to `stages`, with an optional function
# after_build_<name> for a step between building and testing.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(release asan tsan clang fuzz)

after_build_release() { bash scripts/check_deps.sh build/release; }

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }

chosen=()
for arg in "$@"; do
    case $arg in
    -h | --help) usage; exit 0 ;;
    esac
    if [[ " ${stages[*]} " != *" $arg "* ]]; then
        echo "test.sh: no stage '$arg'; the stages are: ${stages[*]}" >&2
        exit 2
    fi
    chosen+=("$arg")
done
((${#chosen[@]})) || chosen=("${stages[@]}")

bash scripts/deps.sh

format_time() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

times=()
for stage in "${chosen[@]}"; do
    echo "== test.sh: stage $stage"
    start=$SECONDS
    cmake --preset "$stage" -DVERDALIS_WERROR=ON
    cmake --build --preset "$stage"
    if declare -F "after_build_$stage" >/dev/null; then "after_build_$stage"; fi
    ctest --preset "$stage"
    took=$((SECONDS - start))
    times+=("$stage $(format_time "$took")")
    echo "== test.sh: stage $stage passed in $(format_time "$took")"
done

echo "== test.sh: all passed"
printf '   %s\n' "${times[@]}"
