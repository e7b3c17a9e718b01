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

source "$repo/tools/node-env.sh"
source "$repo/tools/sample-server.sh"
start_sample_server "$build" "$port"
export QUORVEL_SAMPLE_STARTED=1

rm -rf "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-screens.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-finance.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-repairs.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-staff.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-catalog.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-review.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-layout.mjs" "$out"
QUORVEL_BIN="$build/quorvel-desktop" node "$repo/tools/screenshots-reading.mjs" "$out"
