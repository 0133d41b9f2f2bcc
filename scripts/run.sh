#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVEX_BUILD_TESTS=OFF -DLUMAVEX_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target lumavex

exec "$build/app/lumavex" "$@"
