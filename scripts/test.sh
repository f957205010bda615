#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and runs every test,
# then runs the model and batch tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and once more built with Clang. Fails on any
# failing test or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset asan
cmake --build --preset asan
ctest --preset asan

# The same model and batch tests built with Clang: the kernels must agree bit
# for bit and the published tables must come out the same with either compiler.
cmake --preset clang
cmake --build --preset clang
ctest --preset clang
