#!/usr/bin/env bash
# The C++ tests (crash loop and keyring suite included) under AddressSanitizer with
# UndefinedBehaviorSanitizer, then under ThreadSanitizer, each in a build folder of its own
# (PREFIX-asan, PREFIX-tsan). Fails when a test fails or when a sanitizer report's stack reaches
# the project's own code; the reports that stay inside libraries are listed apart.
#   tools/run-sanitize.sh PREFIX [JOBS [VARIANT...]]     (variants: asan tsan; both by default)
# QUORVEL_SERVER_ORIGIN: the program's built-in origin (make sanitize gives the release one).
set -uo pipefail
prefix=${1:?usage: run-sanitize.sh PREFIX [JOBS [VARIANT...]]}
origin=${QUORVEL_SERVER_ORIGIN:?the built-in server origin (make sanitize gives it)}
jobs=${2:-2}
shift $(($# < 2 ? $# : 2))
variants=("$@")
(($#)) || variants=(asan tsan)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/stage-lib.sh

own_files=$(mktemp)
trap 'rm -f "$own_files"' EXIT
find src tests bench -type f >"$own_files"

failed=()

# variant NAME SANITIZERS SLOWDOWN: builds, runs the tests, sorts the reports.
variant() {
  local name=$1 sanitizers=$2 slowdown=$3 started=$SECONDS
  local build
  build=$(mkdir -p "$prefix-$name" && cd "$prefix-$name" && pwd)
  local reports="$build/reports" outcome=passed
  echo
  echo "==== $name ($sanitizers)"
  if ! cmake -S . -B "$build" -DQUORVEL_SANITIZE="$sanitizers" -DQUORVEL_TEST_SLOWDOWN="$slowdown" \
         -DQUORVEL_SERVER_ORIGIN="$origin" \
         >"$build/configure.log" 2>&1; then
    cat "$build/configure.log"
    failed+=("$name build")
    return
  fi
  echo "$name: building (log $build/build.log)"
  if ! cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
    tail -n 60 "$build/build.log"
    failed+=("$name build")
    return
  fi
  echo "$name: built in $(duration $((SECONDS - started)))"
  [[ -f $build/certs/ca.pem ]] || bash tests/fake_server/make-certs.sh "$build/certs" >/dev/null || {
    failed+=("$name certificates")
    return
  }

  # Every process writes its reports to a file of its own there; TSan's exit code stays that of
  # the test, so that a report inside a library alone fails nothing.
  rm -rf "$reports" && mkdir -p "$reports"
  local tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-sanitize.XXXXXX")
  (
    export TMPDIR=$tmp QUORVEL_TEST_CERTS="$build/certs"
    export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1"
    export TSAN_OPTIONS="log_path=$reports/tsan:exitcode=0:second_deadlock_stack=1:history_size=4:suppressions=$root/tools/tsan.supp"
    status=0
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "${CTEST_JOBS:-2}" \
      --timeout $((300 * slowdown)) || status=1
    bash tests/run-keyring.sh "$build" || status=1
    exit $status
  ) || { outcome=FAILED; failed+=("$name tests"); }
  rm -rf "$tmp"

  local sorted project library
  sorted=$(find "$reports" -type f -size +0 -print0 | sort -z |
    xargs -0 -r awk -v build="$build" -f tools/sanitizer-reports.awk "$own_files")
  project=$(grep -c '^project' <<<"$sorted")
  library=$(grep -c '^library' <<<"$sorted")
  if ((project > 0)); then
    outcome=FAILED
    failed+=("$name reports")
    echo "$name: $project report(s) reaching the project's code:"
    grep '^project' <<<"$sorted" | cut -f2- | sed 's/^/  /'
  fi
  if ((library > 0)); then
    echo "$name: $library report(s) inside libraries only (not counted):"
    grep '^library' <<<"$sorted" | cut -f2- | sort | uniq -c | sort -rn | sed 's/^/  /'
  fi
  echo "==== $name: $outcome in $(duration $((SECONDS - started))), $project project report(s), $library library-only"
}

for name in "${variants[@]}"; do
  case $name in
    asan) variant asan address,undefined 4 ;;
    tsan) variant tsan thread 8 ;;
    *) echo "unknown sanitizer variant: $name (asan, tsan)" >&2; exit 2 ;;
  esac
done

echo
if ((${#failed[@]})); then
  echo "sanitize FAILED: ${failed[*]}"
  exit 1
fi
echo "sanitize: no report in the project's code, every test passed"
