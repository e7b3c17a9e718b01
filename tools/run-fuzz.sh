#!/usr/bin/env bash
# Builds the allow-list fuzz target with clang's libFuzzer and runs it for a bounded time.
# Usage: tools/run-fuzz.sh BUILD [SECONDS]
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD [SECONDS]}
seconds=${2:-${FUZZ_SECONDS:-20}}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$build/fuzz"
mkdir -p "$out/corpus"
cxx=${FUZZ_CXX:-clang++}

"$cxx" -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I "$root/src" "$root/src/offline/allow_list.cpp" "$root/tests/fuzz/allow_list_fuzz.cpp" \
  -o "$out/allow_list_fuzz"

# The checked-in seeds stay untouched; new inputs go to the build's own corpus.
"$out/allow_list_fuzz" -max_total_time="$seconds" -timeout=5 -print_final_stats=1 \
  -dict="$root/tests/fuzz/allow_list.dict" -artifact_prefix="$out/" \
  "$out/corpus" "$root/tests/fuzz/corpus"
