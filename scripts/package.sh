#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program, the command-line program and the
# demo catalogue site (no tests, benchmarks or fuzz targets), with Debian's hardening flags,
# packed by CPack into build/package/lumavex_<version>-1_<arch>.deb. What the steps print goes
# to stderr; stdout gets only the package's path, at the end. Exits non-zero when anything
# fails.
#
#   LUMAVEX_JOBS=N   parallel build jobs (default: every core)
# Arguments go to CMake's configure step, e.g. -DLUMAVEX_SITE_ROOT=https://HOST for the
# built-in addresses; CMake keeps them in build/package for later runs.
set -euo pipefail
cd "$(dirname "$0")/.."

# Everything below writes to stderr; the package's path goes to the original stdout (3).
exec 3>&1 1>&2

bash scripts/setup.sh

build=build/package
# Compiled with clang, as the tests' build is: in three quarters of gcc's time. A folder
# configured for another compiler is made anew.
export CC=clang-14 CXX=clang++-14
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi

# The compiler and linker flags Debian builds its own packages with (stack protector,
# fortified functions, format checks, read-only relocations, immediate binding). No -g: the
# package holds stripped programs, and the debug information only costs compile time.
flags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --export=sh)
eval "$flags"

# Optimised as Debian builds its packages: dpkg-buildflags' -O2, not CMake's -O3 for Release.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
  -DLUMAVEX_BUILD_GUI=ON -DLUMAVEX_BUILD_TESTS=OFF -DLUMAVEX_BUILD_BENCH=OFF \
  -DLUMAVEX_BUILD_DEMO=ON -DLUMAVEX_FUZZ=OFF -DLUMAVEX_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_INSTALL_PREFIX=/usr "$@"
# No package of an earlier run stays in the folder, also when this build fails, so a reader
# of the folder cannot pick up a stale one.
rm -f "$build"/lumavex_*.deb
cmake --build "$build" --parallel "${LUMAVEX_JOBS:-$(nproc)}"
(cd "$build" && cpack -G DEB)

shopt -s nullglob
packages=("$build"/lumavex_*.deb)
if [ "${#packages[@]}" -ne 1 ]; then
  echo "package: expected one lumavex_*.deb in $build, found ${#packages[@]}" >&2
  exit 1
fi
echo "${packages[0]}" >&3
