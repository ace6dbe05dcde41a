#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test through CTest.
#   --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer,
#                in build-asan/ (as QUILLON_SANITIZE=1 does)
# Any other argument goes to ctest (e.g. -R <regex>).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ "${1:-}" == --sanitize ]]; then
  shift
  export QUILLON_SANITIZE=1
fi
default=$root/build
[[ "${QUILLON_SANITIZE:-0}" == 0 ]] || default=$root/build-asan
export QUILLON_BUILD_DIR=${QUILLON_BUILD_DIR:-$default}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$QUILLON_BUILD_DIR"
ctest --output-on-failure --parallel "${QUILLON_JOBS:-$(nproc)}" --timeout 600 "$@"
