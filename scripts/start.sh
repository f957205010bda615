#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the window program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release
cmake --build --preset release
exec build/release/ui/verdalis "$@"
