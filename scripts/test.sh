#!/usr/bin/env bash
# Installs what is missing, builds everything in Release, checks that
# scripts/deps.sh names every package the build used and runs every test
# (the Debian package's among them), then runs the model, batch and window
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then runs
# each libFuzzer target (Clang) for a bounded number of inputs. Fails on any
# failing test, sanitizer report or fuzzer finding.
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

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
