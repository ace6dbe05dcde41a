#!/usr/bin/env bash
# Configures (once) and builds the whole tree into build/ (or $QUILLON_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
type=${QUILLON_BUILD_TYPE:-RelWithDebInfo}
# Configure every time: it is quick when nothing changed, and it picks up
# folders that gained a CMakeLists.txt since the last run.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
cmake --build "$build" --parallel "${QUILLON_JOBS:-$(nproc)}"
