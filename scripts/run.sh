#!/usr/bin/env bash
# Builds the program and the demo catalogue site, starts the site on a free loopback port,
# and starts the program pointed at it. The site stops when the program ends.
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
cmake --build "$build" --parallel "$(nproc)" --target lumavex lumavex-demo-site

demo_args=(--port 0 --throttle "${LUMAVEX_DEMO_THROTTLE:-65536}")
[ "${LUMAVEX_DEMO_NEWER:-0}" = "1" ] && demo_args+=(--newer-version)
demo_log=$(mktemp)
"$build/demo/lumavex-demo-site" "${demo_args[@]}" > "$demo_log" 2>&1 &
demo_pid=$!
trap 'kill "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; rm -f "$demo_log"' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on \([0-9]*\)$/\1/p' "$demo_log")
  [ -n "$port" ] && break
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run: the demo site did not start:" >&2
  cat "$demo_log" >&2
  exit 1
fi
echo "run: demo catalogue site at http://127.0.0.1:$port"

"$build/app/lumavex" --site-root "http://127.0.0.1:$port" --update-host "127.0.0.1:$port" "$@"
