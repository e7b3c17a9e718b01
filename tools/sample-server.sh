# Sourced by run-sample.sh and screenshots.sh: start_sample_server BUILD PORT checks that BUILD
# holds the program, the sample server and its certificates, starts the server with its shop
# data in the background and returns once it listens. It stops when the calling script exits.

start_sample_server() {
  local build=$1 port=$2 f
  for f in "$build/quorvel-desktop" "$build/sample_server" "$build/certs/ca.pem"; do
    [[ -e $f ]] || { echo "missing $f: run make build first" >&2; exit 1; }
  done

  sample_log=$(mktemp)
  "$build/sample_server" --port "$port" --certs "$build/certs" >"$sample_log" 2>&1 &
  sample_pid=$!
  trap 'kill "$sample_pid" 2>/dev/null || true; wait "$sample_pid" 2>/dev/null || true; rm -f "$sample_log"' EXIT

  # The server prints its origin and the sample account once it listens.
  for _ in $(seq 1 100); do
    grep -q "sample account" "$sample_log" && return 0
    if ! kill -0 "$sample_pid" 2>/dev/null; then
      echo "the sample server did not start:" >&2
      cat "$sample_log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "the sample server did not answer in time" >&2
  cat "$sample_log" >&2
  exit 1
}
