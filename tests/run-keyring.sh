#!/usr/bin/env bash
# Runs the keyring suite against a real gnome-keyring in a private D-Bus session with a fresh
# HOME, then again with a new daemon on the same HOME to see the token persist.
# usage: tests/run-keyring.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run-keyring.sh BUILD_DIR}" && pwd)
bin="$build/platform_tests"
[[ -x $bin ]] || { echo "run-keyring: $bin is missing (build the tests first)" >&2; exit 1; }

root=$(mktemp -d /tmp/quorvel-keyring.XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home"
export HOME="$root/home"
export QUORVEL_TEST_CERTS="${QUORVEL_TEST_CERTS:-$build/certs}"

# One keyring session: a new runtime folder and daemon, the suite filtered to this stage.
session() {
  local stage=$1 runtime="$root/run-$1"
  mkdir -m 700 "$runtime"
  XDG_RUNTIME_DIR="$runtime" QUORVEL_KEYRING_TEST="$stage" dbus-run-session -- bash -c '
    set -e
    echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$0" --gtest_filter="KeyringTest.*"
  ' "$bin"
}

echo "== keyring suite"
session all
echo "== keyring persistence (write)"
session persist-write
echo "== keyring persistence (read with a new daemon)"
session persist-read
