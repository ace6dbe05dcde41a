#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the main program against
# the provider simulator: log in as demo / demo123. The simulator runs on a
# free loopback port and stops when the program ends. Without a display the
# program runs headless under xvfb-run, and screenshots of the login dialog
# and of the main window after a demo login are written first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
default=$root/build
[[ "${QUILLON_SANITIZE:-0}" == 0 ]] || default=$root/build-asan
build=${QUILLON_BUILD_DIR:-$default}
bin=$build/bin
# A sanitizer build leaves its run-time options here.
[[ ! -f $build/sanitizer.env ]] || source "$build/sanitizer.env"
home=${QUILLON_DEMO_HOME:-$build/demo-home}

sim_log=$(mktemp)
"$bin/provider-sim" --port 0 >"$sim_log" 2>&1 &
sim=$!
stop_simulator() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$sim_log"
}
trap stop_simulator EXIT

port=
for _ in $(seq 200); do
  port=$(sed -n 's|.*SMSWS at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$sim_log")
  [[ -n $port ]] && break
  kill -0 "$sim" 2>/dev/null || { cat "$sim_log" >&2; exit 1; }
  sleep 0.05
done
[[ -n $port ]] || { echo "run: the provider simulator did not start" >&2; cat "$sim_log" >&2; exit 1; }

"$bin/quillon-demo-home" "$home" "http://127.0.0.1:$port"
export QUILLON_HOME=$home
echo "run: provider simulator at http://127.0.0.1:$port; log in as demo / demo123"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$bin/quillon" "$@"
else
  shot="$build/screenshots/main-window.png"
  if QUILLON_SCREENSHOT="$shot" QT_QPA_PLATFORM=offscreen \
       "$bin/app_e2e_test" --gtest_filter='*Screenshot*' >/dev/null 2>&1; then
    echo "run: no display; the login dialog and the main window after a demo login are in $(dirname "$shot")"
  else
    echo "run: the screenshots could not be made; $bin/app_e2e_test --gtest_filter='*Screenshot*' says why" >&2
  fi
  echo "run: no display; quillon runs headless under xvfb-run (Ctrl+C ends it)"
  xvfb-run -a "$bin/quillon" "$@"
fi
