# Sourced by the run scripts. start_simulator NAME [ARGS...] starts the
# provider simulator ($bin/provider-sim) on a free loopback port with ARGS,
# stops it when the script exits, and sets `port`; NAME is the script's
# name in its messages.
start_simulator() {
  local who=$1
  shift
  sim_log=$(mktemp)
  "$bin/provider-sim" --port 0 "$@" >"$sim_log" 2>&1 &
  sim=$!
  trap stop_simulator EXIT
  port=
  for _ in $(seq 200); do
    port=$(sed -n 's|.*SMSWS at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$sim_log")
    [[ -n $port ]] && break
    kill -0 "$sim" 2>/dev/null || { cat "$sim_log" >&2; exit 1; }
    sleep 0.05
  done
  [[ -n $port ]] || { echo "$who: the provider simulator did not start" >&2; cat "$sim_log" >&2; exit 1; }
}

stop_simulator() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$sim_log"
}
