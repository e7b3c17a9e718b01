#!/usr/bin/env bash
# Starts the sample server with its shop data and opens the program against it; the server
# stops when the window closes. Without a session bus it runs in one of its own, which ends
# with the window, and so do the services started on it (keyring, accessibility bus).
#   tools/run-sample.sh BUILD PORT [PROGRAM ARGUMENTS...]
# BUILD holds quorvel-desktop (built for https://localhost:PORT), sample_server and certs/.
set -euo pipefail
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then exec env QUORVEL_RUN_OWN_BUS=1 dbus-run-session -- bash "$0" "$@"; fi
build=${1:?usage: run-sample.sh BUILD PORT}
port=${2:?usage: run-sample.sh BUILD PORT}
shift 2
build=$(cd "$build" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)

source "$repo/tools/sample-server.sh"
start_sample_server "$build" "$port"

# Runs $1 at exit before what is already set to run then (the sample server's stop).
at_exit() {
  local prior
  prior=$(trap -p EXIT)
  prior=${prior#"trap -- "}
  prior=${prior%" EXIT"}
  eval "prior=${prior:-''}"
  trap "$1; $prior" EXIT
}

# On a bus of its own the Secret Service would be started on demand with a login keyring that
# only an unlock prompt, which needs a desktop, can open: signing in could not store the
# token. So the run gets a keyring of its own, unlocked with a random password and kept in a
# folder of the run, which goes with it (sign in again at the next run). The daemon ends with
# the bus. On a desktop's own bus the desktop's keyring serves, as always.
if [[ ${QUORVEL_RUN_OWN_BUS:-} == 1 ]]; then
  keyring_root=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-run-keyring.XXXXXX")
  at_exit 'rm -rf "$keyring_root"'
  mkdir -m 700 "$keyring_root/data" "$keyring_root/runtime"
  head -c 24 /dev/urandom | base64 | tr -d '\n' |
    XDG_DATA_HOME="$keyring_root/data" XDG_RUNTIME_DIR="$keyring_root/runtime" \
      gnome-keyring-daemon --unlock --components=secrets >/dev/null
fi

email=$(sed -n 's/^ *inline constexpr const char\* kSampleEmail = "\(.*\)";/\1/p' "$repo/tests/fake_server/fake_server.h")
password=$(sed -n 's/^ *inline constexpr const char\* kSamplePassword = "\(.*\)";/\1/p' "$repo/tests/fake_server/fake_server.h")
echo "sample server on https://localhost:$port"
echo "sign in with: $email / $password"

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$build/quorvel-desktop" "$@"
else
  echo "no display: running under xvfb-run (close with Ctrl+C)"
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/quorvel-desktop" "$@"
fi
