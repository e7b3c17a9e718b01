#!/usr/bin/env bash
# Runs the benchmarks of a build folder: tools/run-bench.sh BUILD [PORT]
# Each line is one figure: the measure, the program's median, its baseline's median, the ratio
# and n (the runs of each side, alternated); then one line per target, met or not. The
# benchmarks start their own servers on free ports, but the page's figures (bench_ui.mjs) run the
# sample server on PORT, the program's built-in origin (default 18443).
set -uo pipefail
BUILD=${1:-build}
PORT=${2:-18443}
cd "$(dirname "$0")/.."
repo=$(pwd)
source tools/node-env.sh
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target bench_local bench_sync bench_upload quorvel-desktop startup_minimal bench_startup sample_server || exit 1
summary="$(pwd)/tools/bench-summary.awk"
if [ -d "$BUILD/certs" ]; then export QUORVEL_TEST_CERTS="$(cd "$BUILD/certs" && pwd)"; fi
bin=$(cd "$BUILD" && pwd)
# Databases and profiles on a memory file system: the figures are the programs' own work, not
# the disk's flushes. The benchmarks run from the build folder, where the fake server finds its
# certificate script.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
cd "$bin"

root=$(mktemp -d /tmp/quorvel-bench.XXXXXX)
trap 'rm -rf "$root"' EXIT
figures="$root/figures"
failed=()
# run NAME COMMAND...: its figure lines are shown and kept for the summary.
run() {
  local name=$1
  shift
  "$@" | tee -a "$figures" || failed+=("$name")
}

run bench_local "$bin/bench_local"
run bench_sync "$bin/bench_sync"
run bench_upload "$bin/bench_upload"
# The local file's check beside the window, 200 MB and 1 MB (the window's wait: target 0 ms).
cmake --build "$bin" -j "${JOBS:-$(nproc)}" --target bench_integrity >/dev/null || failed+=(bench_integrity)
run bench_integrity "$bin/bench_integrity"

# Start-up: a private X server, session bus and unlocked keyring holding no session.
mkdir -p "$root/home" && mkdir -m 700 "$root/run"
run bench_startup env HOME="$root/home" XDG_RUNTIME_DIR="$root/run" xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash -c '
    echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$0" "$1" "$2" "${3:-21}"' "$bin/bench_startup" "$bin/quorvel-desktop" "$bin/startup_minimal" "${QUORVEL_BENCH_STARTUP_RUNS:-21}"

# The page at a real shop's size, in the real window (its own X server and session bus).
if bash "$repo/tools/port-free.sh" "$PORT"; then
  run bench_ui env QUORVEL_BIN="$bin/quorvel-desktop" QUORVEL_SAMPLE_SERVER="$bin/sample_server" QUORVEL_SAMPLE_PORT="$PORT" \
    node "$repo/bench/bench_ui.mjs" "${QUORVEL_BENCH_UI_RUNS:-15}"
else
  failed+=(bench_ui)
fi
# A year of sent rows on the device against a first day's and none: the openings and a sale, three windows in turn.
if bash "$repo/tools/port-free.sh" "$PORT"; then
  run bench_history env QUORVEL_BIN="$bin/quorvel-desktop" QUORVEL_SAMPLE_SERVER="$bin/sample_server" QUORVEL_SAMPLE_PORT="$PORT" \
    node "$repo/bench/bench_history.mjs" "${QUORVEL_BENCH_UI_RUNS:-15}"
else
  failed+=(bench_history)
fi
# A day's section changes: the process tree's growth after one round (the changes, n).
if bash "$repo/tools/port-free.sh" "$PORT"; then
  run bench_memory env QUORVEL_BIN="$bin/quorvel-desktop" QUORVEL_SAMPLE_SERVER="$bin/sample_server" QUORVEL_SAMPLE_PORT="$PORT" \
    node "$repo/bench/bench_memory.mjs" "${QUORVEL_BENCH_MEMORY_CHANGES:-1000}"
else
  failed+=(bench_memory)
fi

awk -f "$summary" "$figures"
if ((${#failed[@]})); then
  echo "benchmarks that failed: ${failed[*]}"
  exit 1
fi
