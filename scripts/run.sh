#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the main program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build=${QUILLON_BUILD_DIR:-$root/build}
if [[ ! -x "$build/app/quillon" ]]; then
  echo "run: everything is built in $build; the main program (app/quillon) does not exist yet, so there is nothing to start."
  exit 0
fi
exec "$build/app/quillon" "$@"
