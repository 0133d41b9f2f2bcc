#!/usr/bin/env bash
# Builds everything with AddressSanitizer (the program's code also with
# UndefinedBehaviorSanitizer) and runs every test (the fuzz targets over their corpora among
# them), and builds and checks the Debian package. Warnings are errors when CI=true. Exits
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# The whole run's time, printed at the end however it ends.
started=$(date +%s)
trap 'status=$?; echo "test: the whole run took $(( $(date +%s) - started )) s (exit $status)"' EXIT

# Each phase's time, so that the slow one is found.
phase() {
  local name=$1 begun
  shift
  begun=$(date +%s)
  "$@"
  echo "test: $name took $(( $(date +%s) - begun )) s"
}

phase set-up bash scripts/setup.sh --build
# While the build runs: the Debian packages only the tests and the package's checks use (on a
# fresh machine, mostly fetching and unpacking), and the tests' npm library, fetched from the
# registry.
mkdir -p build
bash scripts/setup.sh --rest > build/setup-rest.log 2>&1 &
setup_rest=$!
bash scripts/setup_test_clients.sh > build/test-clients.log 2>&1 &
test_clients=$!
# A background set-up's failure ends the run with its log.
wait_for_setup() {
  local pid=$1 log=$2
  if ! wait "$pid"; then
    echo "test: failed: $log:" >&2
    cat "$log" >&2
    exit 1
  fi
}

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

build=build/test

# Built with clang: it compiles these sources in half the time gcc takes. Line tables only
# (-g1): enough for the sanitizers' stack traces, and much less to write. A folder configured
# for another compiler is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# A unity build: up to 16 sources of a target compiled together, so that the large headers
# (Qt, GoogleTest, CLI11, the JSON library) are read once per target, not once per file (16
# rather than CMake's 8 takes a seventh less processor time).
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DLUMAVEX_BUILD_BENCH=OFF -DLUMAVEX_SANITIZE=ON -DLUMAVEX_WERROR="$werror"
phase build cmake --build "$build" --parallel "$(nproc)"
phase "rest of the set-up" wait_for_setup "$setup_rest" build/setup-rest.log

# While the tests run, in the background and only on a core they leave idle: the package's
# Release build and its checks. The tests spend a quarter of their time waiting on sockets and
# timers. The build before them keeps both cores busy, and work beside it would only slow it
# (the two cores share their execution units). What the background prints goes to its logs,
# shown at the end; a failure fails the run. The benchmarks (-DLUMAVEX_BUILD_BENCH=ON) and the
# fuzz targets' search (scripts/fuzz.sh) are run by hand; the tests run each fuzz target over
# its corpus.
# The idle scheduling class: it runs only when nothing else wants the core.
idle() { chrt --idle 0 nice -n 19 "$@"; }
rm -f build/background-failed build/package-check.log
# (check_package.sh builds the package with package.sh first.)
(
  idle bash scripts/check_package.sh > build/package-check.log 2>&1 \
    || echo build/package-check.log >> build/background-failed
) &
background=$!
trap 'status=$?; kill "$background" 2>/dev/null || true; echo "test: the whole run took $(( $(date +%s) - started )) s (exit $status)"' EXIT

# The tests' environment, set after the background started: the package's checks run the
# window program on a virtual X server as the menu entry starts it, not on Qt's offscreen
# platform.
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
wait_for_setup "$test_clients" build/test-clients.log
phase tests ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800

# The package's checks, as they ended.
phase "rest of the package's build and checks" wait "$background"
grep -E '^(check_package|[EWI]): ' build/package-check.log 2>/dev/null || true
if [ -f build/background-failed ]; then
  for log in $(cat build/background-failed); do
    echo "test: failed: the end of $log:" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
fi
