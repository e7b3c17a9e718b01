#!/usr/bin/env bash
# Every kind of test: C++ (ctest), the keyring suite, the page's unit tests (vitest), the
# fuzzer and the end-to-end tests of the real window. Runs them all, then fails if any failed;
# ends with each stage's time (also those of the build, listed in $QUORVEL_STAGES by make test).
#   tests/run-all.sh BUILD PORT
# BUILD holds the tests, quorvel-desktop (built for https://localhost:PORT), sample_server and certs/.
set -uo pipefail
build=${1:?usage: run-all.sh BUILD PORT}
port=${2:?usage: run-all.sh BUILD PORT}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd) || exit 1
cd "$repo"
source tools/stage-lib.sh
source tools/node-env.sh

# The end-to-end tests run the sample server on the port the program was built for.
bash tools/port-free.sh "$port" || exit 1

# No terminal in CI: no colours, no prompts, no watch mode.
export CI=${CI:-true} NO_COLOR=1 FORCE_COLOR=0
export QUORVEL_TEST_CERTS="$build/certs"

stages=${QUORVEL_STAGES:-$(mktemp)}
[[ -n ${QUORVEL_STAGES:-} ]] || trap 'rm -f "$stages"' EXIT
failed=()
step() {
  local name=$1 started=$SECONDS outcome=passed
  shift
  echo
  echo "==== $name"
  if ! "$@" </dev/null; then
    outcome=FAILED
    failed+=("$name")
  fi
  echo "==== $name: $outcome in $(duration $((SECONDS - started)))"
  printf '%s\t%s\t%s\n' "$name" $((SECONDS - started)) "$outcome" >>"$stages"
}

# The C++ tests in a temporary folder of their own: whatever they leave there is a fault.
cxx_tests() {
  local tmp rc left
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-ctest.XXXXXX")
  # A few jobs only: several tests time network answers, and a hung test must not hold CI.
  TMPDIR=$tmp ctest --test-dir "$build" --output-on-failure --no-tests=error -j "${CTEST_JOBS:-2}" --timeout 300
  rc=$?
  left=$(find "$tmp" -mindepth 1 -maxdepth 1 -printf '%f ')
  rm -rf "$tmp"
  if [[ -n $left ]]; then
    echo "the C++ tests left in the temporary folder: $left"
    rc=1
  fi
  return $rc
}

step "C++ tests" cxx_tests
step "keyring suite" bash tests/run-keyring.sh "$build"
step "UI unit tests" bash -c 'cd ui && npm test'
step "fuzzer" bash tools/run-fuzz.sh "$build"
# One file at a time: the end-to-end tests share the sample server's port. The files are named, not their folder,
# which Node.js 22 and later would take for a module to run.
end_to_end() {
  bash tools/port-free.sh "$port" || return 1
  QUORVEL_BIN="$build/quorvel-desktop" QUORVEL_SAMPLE_SERVER="$build/sample_server" QUORVEL_SAMPLE_PORT="$port" \
    node --test --test-concurrency=1 tests/e2e/*.test.mjs
}
step "end-to-end tests" end_to_end

stage_summary "$stages"
echo
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
