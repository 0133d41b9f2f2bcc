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
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLUMAVEX_SANITIZE=ON -DLUMAVEX_WERROR="$werror"
phase build cmake --build "$build" --parallel "$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase tests ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800

# The fuzz targets, each for a fixed number of runs over its seed corpus.
phase fuzzing bash scripts/fuzz.sh

# The Debian package, built in Release and checked: validators, lintian, file list, --version.
phase package bash scripts/check_package.sh
