#!/usr/bin/env bash
# The dependency check fails, naming package and file, on a package list
# without libpng-dev, which verdalis-batch's PNG output compiles and links
# against. (That it passes on the list of scripts/deps.sh is test.sh's own
# check, in its release stage.)
#   check_deps_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source_dir=$1 build=$2 work=$3
mkdir -p "$work"
bash "$source_dir/scripts/deps.sh" --list | grep -vx libpng-dev >"$work/without-png"
status=0
bash "$source_dir/scripts/check_deps.sh" "$build" --packages "$work/without-png" 2>"$work/err" || status=$?
cat "$work/err"
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, not 1"; exit 1; }
grep -q '^  package libpng-dev ' "$work/err" || { echo "FAIL: libpng-dev not named"; exit 1; }
grep -q '^    /usr/include/png.h (included while compiling)$' "$work/err" ||
    { echo "FAIL: png.h not named"; exit 1; }
