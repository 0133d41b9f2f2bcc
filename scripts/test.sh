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
# A unity build: the sources of each target compiled together, so that the large headers
# (Qt, GoogleTest, CLI11, the JSON library) are read once per target, not once per file.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON \
  -DLUMAVEX_SANITIZE=ON -DLUMAVEX_WERROR="$werror"
phase build cmake --build "$build" --parallel "$(nproc)"

# The package's Release build goes ahead while the tests run, at the lowest priority: the
# tests spend much of their time waiting on sockets and timers, and leave a core idle. The
# package step at the end finds it built (or builds what is left, and says why it failed).
mkdir -p build
nice -n 19 bash scripts/package.sh > build/package-build.log 2>&1 &
package_build=$!
trap 'status=$?; kill "$package_build" 2>/dev/null || true; echo "test: the whole run took $(( $(date +%s) - started )) s (exit $status)"' EXIT

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase tests ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 1800

wait "$package_build" || echo "test: the package's early build failed (build/package-build.log); the package step builds again"

# The fuzz targets, each for a fixed number of runs over its seed corpus.
phase fuzzing bash scripts/fuzz.sh

# The Debian package, built in Release and checked: validators, lintian, file list, --version.
phase package bash scripts/check_package.sh
