#!/usr/bin/env bash
# Installs what is missing, builds everything in Release, checks that
# scripts/deps.sh names every package the build used and runs every test
# (the Debian package's among them), then runs the model and batch tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer. Fails on any
# failing test or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

cmake --preset release
cmake --build --preset release
bash scripts/check_deps.sh build/release
ctest --preset release

cmake --preset asan
cmake --build --preset asan
ctest --preset asan
