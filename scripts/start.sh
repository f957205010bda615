#!/usr/bin/env bash
# The first minutes: installs the packages the window program needs (only
# those missing), builds the window program alone in Release (build/window)
# and starts it. The batch tool, verdalis-plot and the tests come with the
# test command, bash scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh window
cmake --preset window
cmake --build --preset window
exec build/window/ui/verdalis "$@"
