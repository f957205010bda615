#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the window program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release
cmake --build --preset release
if [ ! -x build/release/ui/verdalis ]; then
    echo "The window program is not built yet; the simulation model and its tests are." >&2
    exit 0
fi
exec build/release/ui/verdalis "$@"
