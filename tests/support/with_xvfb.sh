#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb on a free display number), with Qt on
# the xcb platform, and stops the server afterwards. Each run gets its own server, so tests
# can run in parallel. Usage: with_xvfb.sh COMMAND [ARGS...]
set -euo pipefail

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$display_file"' EXIT

for _ in $(seq 1 200); do
  [ -s "$display_file" ] && break
  kill -0 "$server" 2>/dev/null || { echo "with_xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$display_file" ] || { echo "with_xvfb: Xvfb gave no display number" >&2; exit 1; }

export DISPLAY=":$(head -n1 "$display_file")"
export QT_QPA_PLATFORM=xcb
# The xcb platform loads system libraries (D-Bus, fontconfig) that keep memory to the end.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_system.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
status=0
"$@" || status=$?
exit "$status"
