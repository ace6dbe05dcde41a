#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $QUILLON_BUILD_DIR);
# with QUILLON_SANITIZE=1 it builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-asan/ unless QUILLON_BUILD_DIR says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$root/build}
# Without QUILLON_SANITIZE a folder keeps what it was configured with.
sanitize=()
if [[ -n "${QUILLON_SANITIZE:-}" ]]; then
  sanitize=(-DQUILLON_SANITIZE=OFF)
  if [[ "$QUILLON_SANITIZE" != 0 ]]; then
    sanitize=(-DQUILLON_SANITIZE=ON)
    build=${QUILLON_BUILD_DIR:-$root/build-asan}
  fi
fi
type=${QUILLON_BUILD_TYPE:-RelWithDebInfo}
# ccache, when installed, keeps compiled objects outside the clone: a fresh
# clone (CI) rebuilds only what changed. Paths under the clone are hashed
# relative to it, so clones in other folders share the cache.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
# Configure every time: it is quick when nothing changed, and it picks up
# folders that gained a CMakeLists.txt since the last run.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "${sanitize[@]}" >/dev/null
cmake --build "$build" --parallel "${QUILLON_JOBS:-$(nproc)}"
