#!/usr/bin/env bash
# Starts the sample server with its shop data and opens the program against it; the server
# stops when the window closes.
#   tools/run-sample.sh BUILD PORT
# BUILD holds quorvel-desktop (built for https://localhost:PORT), sample_server and certs/.
set -euo pipefail
build=${1:?usage: run-sample.sh BUILD PORT}
port=${2:?usage: run-sample.sh BUILD PORT}
build=$(cd "$build" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)

for f in "$build/quorvel-desktop" "$build/sample_server" "$build/certs/ca.pem"; do
  [[ -e $f ]] || { echo "missing $f: run make build first" >&2; exit 1; }
done

log=$(mktemp)
"$build/sample_server" --port "$port" --certs "$build/certs" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$log"' EXIT

# The server prints its origin and the sample account once it listens.
for _ in $(seq 1 100); do
  grep -q "sample account" "$log" && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "the sample server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "sample account" "$log" || { echo "the sample server did not answer in time" >&2; cat "$log" >&2; exit 1; }
email=$(sed -n 's/^ *inline constexpr const char\* kSampleEmail = "\(.*\)";/\1/p' "$repo/tests/fake_server/fake_server.h")
password=$(sed -n 's/^ *inline constexpr const char\* kSamplePassword = "\(.*\)";/\1/p' "$repo/tests/fake_server/fake_server.h")
echo "sample server on https://localhost:$port"
echo "sign in with: $email / $password"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$build/quorvel-desktop"
else
  echo "no display: running under xvfb-run (close with Ctrl+C)"
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/quorvel-desktop"
fi
