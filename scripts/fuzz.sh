#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each over its seed corpus in fuzz/corpus.
#
#   bash scripts/fuzz.sh                 a fixed number of runs per target (what CI does)
#   bash scripts/fuzz.sh --seconds 600   each target for that long instead
#   bash scripts/fuzz.sh --seconds 600 codepage_fuzzer   one target
# Inputs the fuzzer finds go to build/fuzz/corpus/<target>; a crash leaves build/fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
if [ "${1:-}" = "--seconds" ]; then
  seconds=$2
  shift 2
fi
only="${1:-}"

bash scripts/setup.sh

build=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMAVEX_FUZZ=ON -DLUMAVEX_WERROR=ON -DLUMAVEX_BUILD_GUI=OFF -DLUMAVEX_BUILD_TESTS=OFF \
  -DLUMAVEX_BUILD_BENCH=OFF -DLUMAVEX_BUILD_DEMO=OFF
cmake --build "$build" --parallel "$(nproc)"

# Runs per target in the fixed mode: a few minutes in all on two cores.
declare -A runs=(
  [header_steps_fuzzer]=100000
  [codepage_fuzzer]=150000
  [real_patterns_fuzzer]=20000
  [any_pattern_fuzzer]=6000
  [save_path_fuzzer]=150000
  [charset_step_fuzzer]=150000
  [archive_extract_fuzzer]=30000
)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in header_steps_fuzzer codepage_fuzzer real_patterns_fuzzer any_pattern_fuzzer save_path_fuzzer charset_step_fuzzer archive_extract_fuzzer; do
  [ -n "$only" ] && [ "$only" != "$target" ] && continue
  name=${target%_fuzzer}
  work="$build/corpus/$name"
  mkdir -p "$work"
  if [ -n "$seconds" ]; then
    limit=(-max_total_time="$seconds")
  else
    limit=(-runs="${runs[$target]}")
  fi
  echo "fuzz: $target ${limit[*]}"
  set +e
  output=$(cd "$build" && "./fuzz/$target" "${limit[@]}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
             -print_final_stats=1 "corpus/$name" "$OLDPWD/fuzz/corpus/$name" 2>&1)
  status=$?
  set -e
  grep -E '^(Done|stat::number_of_executed_units)|ERROR|invariant|SUMMARY|artifact' <<< "$output" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target found a fault (exit $status); the input is in $build" >&2
    exit 1
  fi
done
echo "fuzz: done"
