#!/usr/bin/env bash
# Builds the program and starts it on the bundled demo catalogue, which it serves itself on a
# free loopback port for as long as it runs (whatever site the settings file names).
#
#   LUMAVEX_DEMO_THROTTLE=BYTES   archive download rate of the demo site (default 65536 per second;
#                                 0 for as fast as possible)
#   LUMAVEX_DEMO_NEWER=1          the demo's version page lists a newer release
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: there is no display. Run it under a virtual X server instead:" >&2
  echo "       xvfb-run -a bash scripts/run.sh" >&2
  echo "     (xvfb-run is in the Debian package xvfb, which scripts/setup.sh installs)" >&2
  bash scripts/setup.sh
  exit 1
fi

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAVEX_BUILD_TESTS=OFF -DLUMAVEX_BUILD_BENCH=OFF
cmake --build "$build" --parallel "$(nproc)" --target lumavex

export LUMAVEX_DEMO_THROTTLE="${LUMAVEX_DEMO_THROTTLE:-65536}"
export LUMAVEX_DEMO_NEWER="${LUMAVEX_DEMO_NEWER:-0}"
echo "run: the bundled demo catalogue, served by the program itself"
exec "$build/app/lumavex" --site-root demo --update-host demo "$@"
