#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang and runs each for a bounded time.
# Usage: tools/run-fuzz.sh BUILD [SECONDS] [--merge]
#   SECONDS per target (default $FUZZ_SECONDS, else 5). --merge: afterwards add the inputs that
#   reached new code to the corpus kept in the repository (tests/fuzz/corpus/TARGET).
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD [SECONDS] [--merge]}
seconds=${2:-${FUZZ_SECONDS:-5}}
merge=${3:-}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$(mkdir -p "$build" && cd "$build" && pwd)/fuzz"
mkdir -p "$out"

source "$root/tools/stage-lib.sh"

# The clang build takes minutes on a first run: a line per stage with its time, and the build's
# progress every tenth of the way (its output is in the log).
started=$SECONDS
cmake -S "$root/tests/fuzz" -B "$out/build" -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log"; exit 1; }
echo "fuzz build: configured in $(duration $((SECONDS - started)))"
started=$SECONDS
echo "fuzz build: compiling the host and the targets with clang and the sanitizers (log $out/build.log)"
# Under set -e a failed pipeline would end the script before the log's tail is shown.
if ! cmake --build "$out/build" -j "${FUZZ_JOBS:-2}" 2>&1 | tee "$out/build.log" | {
  shown=0
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]] && ((BASH_REMATCH[1] >= shown + 10)); then
      shown=$((BASH_REMATCH[1] / 10 * 10))
      echo "fuzz build: ${BASH_REMATCH[1]}% after $(duration $((SECONDS - started)))"
    fi
  done
}; then
  tail -n 60 "$out/build.log"
  exit 1
fi
echo "fuzz build: done in $(duration $((SECONDS - started)))"

failed=()
for source in "$root"/tests/fuzz/*_fuzz.cpp; do
  target=$(basename "$source" .cpp)
  name=${target%_fuzz}
  seeds="$root/tests/fuzz/corpus/$name"
  found="$out/corpus/$name"
  mkdir -p "$seeds" "$found"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$out/$target-")
  [[ -f "$root/tests/fuzz/$target.dict" ]] && options+=(-dict="$root/tests/fuzz/$target.dict")
  # The checked-in seeds stay untouched; new inputs go to the build's own corpus.
  if "$out/build/$target" "${options[@]}" "$found" "$seeds" >"$out/$target.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$target.log" | tail -n 1)
    echo "$target: ${runs:-?} inputs in ${seconds} s, no fault"
  else
    echo "$target: FAULT (log $out/$target.log)"
    grep -E '^(violated|==[0-9]+==ERROR|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$out/$target.log" | head -n 20 || true
    failed+=("$target")
  fi
  if [[ $merge == --merge ]]; then
    # A smallest corpus covering all that the kept one and the new inputs cover; the seeds written
    # by hand keep their names, the generated inputs are named by their SHA-1 as libFuzzer does.
    before=$(find "$seeds" -type f | wc -l)
    least="$out/least/$name"
    rm -rf "$least" && mkdir -p "$least"
    if "$out/build/$target" -merge=1 "$least" "$seeds" "$found" >"$out/$target.merge.log" 2>&1; then
      find "$seeds" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
      for kept in "$seeds"/*; do [[ -f $kept ]] && rm -f "$least/$(sha1sum "$kept" | cut -c1-40)"; done
      cp "$least"/* "$seeds"/ 2>/dev/null || true
    fi
    echo "  corpus $name: $before -> $(find "$seeds" -type f | wc -l) inputs"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz faults: ${failed[*]}"
  exit 1
fi
