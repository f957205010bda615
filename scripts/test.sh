#!/usr/bin/env bash
# Installs what is missing, builds everything in Release and runs every test,
# then runs the model, batch and window tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails on any failing test or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

cmake --preset release
cmake --build --preset release
ctest --preset release

cmake --preset asan
cmake --build --preset asan
ctest --preset asan
