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
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  -DLUMAVEX_FUZZ=ON -DLUMAVEX_WERROR=ON -DLUMAVEX_BUILD_GUI=OFF -DLUMAVEX_BUILD_TESTS=OFF \
  -DLUMAVEX_BUILD_BENCH=OFF -DLUMAVEX_BUILD_DEMO=OFF
targets=(header_steps_fuzzer codepage_fuzzer real_patterns_fuzzer any_pattern_fuzzer save_path_fuzzer
         charset_step_fuzzer archive_extract_fuzzer epub_fuzzer)
# Only the fuzz targets and what they link: the programs are built and tested elsewhere.
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# Runs per target in the fixed mode: a few minutes in all on two cores.
declare -A runs=(
  [header_steps_fuzzer]=100000
  [codepage_fuzzer]=150000
  [real_patterns_fuzzer]=20000
  [any_pattern_fuzzer]=6000
  [save_path_fuzzer]=150000
  [charset_step_fuzzer]=150000
  [archive_extract_fuzzer]=30000
  [epub_fuzzer]=4000           # 15 to 30 s: each run packs and reads back a whole book
)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target per core at a time; each writes its own log, printed when it ends.
run_target() {
  local target=$1 name=${1%_fuzzer}
  local work="$build/corpus/$name"
  mkdir -p "$work"
  local limit
  if [ -n "$seconds" ]; then limit=(-max_total_time="$seconds"); else limit=(-runs="${runs[$target]}"); fi
  (cd "$build" && "./fuzz/$target" "${limit[@]}" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "corpus/$name" "$OLDPWD/fuzz/corpus/$name") > "$build/$target.log" 2>&1
}

declare -A pids=()
failed=()
finish() { # waits for one running target and reports it
  local pid target status
  set +e
  wait -n -p pid
  status=$?
  set -e
  target=${pids[$pid]}
  unset "pids[$pid]"
  echo "fuzz: $target"
  grep -E '^(Done|stat::number_of_executed_units)|ERROR|invariant|SUMMARY|artifact' "$build/$target.log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target found a fault (exit $status); the input is in $build, the log in $build/$target.log" >&2
    failed+=("$target")
  fi
}
for target in "${targets[@]}"; do
  [ -n "$only" ] && [ "$only" != "$target" ] && continue
  while [ "${#pids[@]}" -ge "$(nproc)" ]; do finish; done
  run_target "$target" &
  pids[$!]=$target
done
while [ "${#pids[@]}" -gt 0 ]; do finish; done
[ "${#failed[@]}" -eq 0 ] || exit 1
echo "fuzz: done"
