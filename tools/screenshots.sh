#!/usr/bin/env bash
# Screenshots of the real program against the sample server, into ./screenshots/ (not committed).
#   tools/screenshots.sh BUILD PORT
# BUILD holds quorvel-desktop (built for https://localhost:PORT), sample_server and certs/.
set -euo pipefail
build=${1:?usage: screenshots.sh BUILD PORT}
port=${2:?usage: screenshots.sh BUILD PORT}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
out=${SCREENSHOTS_DIR:-$repo/screenshots}

for f in "$build/quorvel-desktop" "$build/sample_server" "$build/certs/ca.pem"; do
  [[ -e $f ]] || { echo "missing $f: run make build first" >&2; exit 1; }
done

log=$(mktemp)
"$build/sample_server" --port "$port" --certs "$build/certs" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$log"' EXIT

for _ in $(seq 1 100); do
  if curl -s -o /dev/null --cacert "$build/certs/ca.pem" "https://localhost:$port/"; then break; fi
  if ! kill -0 "$server" 2>/dev/null; then
    echo "the sample server did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done

rm -rf "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-screens.mjs" "$out"
