#!/usr/bin/env bash
# Every kind of test: C++ (ctest), the keyring suite, the page's unit tests (vitest), the
# fuzzer and the end-to-end tests of the real window. Runs them all, then fails if any failed.
#   tests/run-all.sh BUILD PORT
# BUILD holds the tests, quorvel-desktop (built for https://localhost:PORT), sample_server and certs/.
set -uo pipefail
build=${1:?usage: run-all.sh BUILD PORT}
port=${2:?usage: run-all.sh BUILD PORT}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd) || exit 1
cd "$repo"

# No terminal in CI: no colours, no prompts, no watch mode.
export CI=${CI:-true} NO_COLOR=1 FORCE_COLOR=0
export QUORVEL_TEST_CERTS="$build/certs"

failed=()
step() {
  local name=$1
  shift
  echo
  echo "==== $name"
  if "$@" </dev/null; then
    echo "==== $name: passed"
  else
    echo "==== $name: FAILED"
    failed+=("$name")
  fi
}

# A few jobs only: several tests time network answers, and a hung test must not hold CI.
step "C++ tests" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "${CTEST_JOBS:-2}" --timeout 300
if [[ -f tests/run-keyring.sh ]]; then step "keyring suite" bash tests/run-keyring.sh "$build"; fi
step "UI unit tests" bash -c 'cd ui && npm test'
if [[ -f tools/run-fuzz.sh ]]; then step "fuzzer" bash tools/run-fuzz.sh "$build"; fi
# One file at a time: the end-to-end tests share the sample server's port.
step "end-to-end tests" env QUORVEL_BIN="$build/quorvel-desktop" QUORVEL_SAMPLE_SERVER="$build/sample_server" \
  QUORVEL_SAMPLE_PORT="$port" node --test --test-concurrency=1 tests/e2e/

echo
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
