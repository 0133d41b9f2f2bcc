#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test. Warnings are errors when CI=true. Exits non-zero when anything fails.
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

phase set-up bash scripts/setup.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

build=build/test
# Built with clang: it compiles these sources in half the time gcc takes, and the package is
# built with gcc, so both compilers see every line. Line tables only (-g1): enough for the
# sanitizers' stack traces, and much less to write. A folder configured for another compiler
# is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
# A unity build: the sources of each target compiled together, so that the large headers
# (Qt, GoogleTest, CLI11, the JSON library) are read once per target, not once per file.
# The benchmarks are built with the package (below), not here.
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_UNITY_BUILD=ON -DLUMAVEX_BUILD_BENCH=OFF \
  -DLUMAVEX_SANITIZE=ON -DLUMAVEX_WERROR="$werror"
phase build cmake --build "$build" --parallel "$(nproc)"

# While the tests run, at the lowest priority: the package's Release build (gcc, with the
# benchmarks, so that they are compiled on every run; not with warnings as errors, since
# gcc's optimiser warns falsely inside the standard library), then the fuzz targets. The
# tests spend much of their time waiting on sockets and timers and leave a core idle. The
# steps at the end find these built; a build that failed fails the run with its log's end.
mkdir -p build
rm -f build/early-build-failed
(
  nice -n 19 bash scripts/package.sh -DLUMAVEX_BUILD_BENCH=ON > build/package-build.log 2>&1 \
    || echo build/package-build.log >> build/early-build-failed
  nice -n 19 bash scripts/fuzz.sh --build-only > build/fuzz-build.log 2>&1 \
    || echo build/fuzz-build.log >> build/early-build-failed
) &
early_builds=$!
trap 'status=$?; kill "$early_builds" 2>/dev/null || true; echo "test: the whole run took $(( $(date +%s) - started )) s (exit $status)"' EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase tests ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800

phase "rest of the early builds" wait "$early_builds"
if [ -f build/early-build-failed ]; then
  for log in $(cat build/early-build-failed); do
    echo "test: a build failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
fi

# The fuzz targets, each for a fixed number of runs over its seed corpus.
phase fuzzing bash scripts/fuzz.sh

# The Debian package, built in Release and checked: validators, lintian, file list, --version.
phase package bash scripts/check_package.sh
