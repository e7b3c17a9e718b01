#!/usr/bin/env bash
# Runs the benchmarks of a build folder: tools/run-bench.sh BUILD [PORT]
# (PORT is the sample server's; the upload benchmark starts its own server on a free port.)
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
cmake --build "$BUILD" --target bench_upload -j "$(nproc)"
if [ -d "$BUILD/certs" ]; then export QUORVEL_TEST_CERTS="$(cd "$BUILD/certs" && pwd)"; fi
"$BUILD/bench_upload"
