#!/usr/bin/env bash
# Sets up the machine, builds everything and starts the main program against
# the provider simulator: log in as demo / demo123. The simulator runs on a
# free loopback port (with its demo data market) and stops when the program
# ends. Without a display the program runs headless under xvfb-run, and
# screenshots of the login dialog and of the main window after a demo login
# are written first; the main window's once its first page is ready and the
# balance is in.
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

source "$root/scripts/simulator.sh"
start_simulator run

"$bin/quillon-demo-home" "$home" "http://127.0.0.1:$port"
export QUILLON_HOME=$home
echo "run: provider simulator at http://127.0.0.1:$port; log in as demo / demo123"
# As root, the browser that shows the provider's pages starts only without
# its sandbox. The demo's pages all come from the local simulator, so the
# demo may turn it off; a real installation runs as an ordinary user.
if [[ $(id -u) -eq 0 && -z ${QTWEBENGINE_DISABLE_SANDBOX:-} ]]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "run: running as root: the browser's sandbox is off for the demo's pages (they come from the local simulator only)"
fi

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
