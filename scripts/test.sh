#!/usr/bin/env bash
# Installs what is missing, builds everything in Release, checks that
# scripts/deps.sh names every package the build used and runs every test
# (the Debian package's among them), then runs the model, batch and window
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# model and batch tests once more built with Clang, and each libFuzzer target
# for a bounded number of inputs. Fails on any failing test, sanitizer report
# or fuzzer finding.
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

# The same model and batch tests built with Clang: the kernels must agree bit
# for bit and the published tables must come out the same with either compiler.
cmake --preset clang
cmake --build --preset clang
ctest --preset clang

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz
