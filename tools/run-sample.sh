#!/usr/bin/env bash
# Starts the sample server with its shop data and opens the program against it; the server
# stops when the window closes. Without a session bus it runs in one of its own, which ends
# with the window, and so do the services started on it (keyring, accessibility bus).
#   tools/run-sample.sh BUILD PORT
# BUILD holds quorvel-desktop (built for https://localhost:PORT), sample_server and certs/.
set -euo pipefail
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec dbus-run-session -- bash "$0" "$@"; fi
build=${1:?usage: run-sample.sh BUILD PORT}
port=${2:?usage: run-sample.sh BUILD PORT}
build=$(cd "$build" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)

source "$repo/tools/sample-server.sh"
start_sample_server "$build" "$port"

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
