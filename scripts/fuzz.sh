#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each over its seed corpus in fuzz/corpus.
#
#   bash scripts/fuzz.sh                 a fixed number of runs per target (what CI does)
#   bash scripts/fuzz.sh --seconds 600   each target for that long instead
#   bash scripts/fuzz.sh --seconds 600 codepage_fuzzer   one target
#   bash scripts/fuzz.sh --build-only    build the targets, run nothing (the tests build them
#                                        while other tests run)
# Inputs the fuzzer finds go to build/fuzz/corpus/<target>; a crash leaves build/fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
build_only=false
if [ "${1:-}" = "--seconds" ]; then
  seconds=$2
  shift 2
elif [ "${1:-}" = "--build-only" ]; then
  build_only=true
  shift
fi
only="${1:-}"

bash scripts/setup.sh

build=build/fuzz
# Optimised, with line tables only: enough for the sanitizers' reports, quicker to build.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DLUMAVEX_FUZZ=ON -DLUMAVEX_WERROR=ON -DLUMAVEX_BUILD_GUI=OFF -DLUMAVEX_BUILD_TESTS=OFF \
  -DLUMAVEX_BUILD_BENCH=OFF -DLUMAVEX_BUILD_DEMO=OFF
targets=(header_steps_fuzzer codepage_fuzzer real_patterns_fuzzer any_pattern_fuzzer save_path_fuzzer
         charset_step_fuzzer archive_extract_fuzzer epub_fuzzer)
# Only the fuzz targets and what they link: the programs are built and tested elsewhere.
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
"$build_only" && exit 0

# Runs per target in the fixed mode: each target over its seed corpus and some way past it,
# about 15 s in all on two cores (the tests' whole run must stay short). Longer searches:
# --seconds.
declare -A runs=(
  [header_steps_fuzzer]=15000
  [codepage_fuzzer]=25000
  [real_patterns_fuzzer]=4000
  [any_pattern_fuzzer]=1200
  [save_path_fuzzer]=25000
  [charset_step_fuzzer]=25000
  [archive_extract_fuzzer]=4000
  [epub_fuzzer]=600            # each run packs and reads back a whole book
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
