#!/usr/bin/env bash
# Runs a command as a screen reader's user runs the program: on a D-Bus session of its own,
# with the accessibility bus (at-spi2-core) and its registry running and screen reading
# switched on, as Orca switches it on; the windows then talk to the accessibility bus. Used
# inside with_xvfb.sh. Usage: with_screen_reader.sh [--listener PROGRAM] COMMAND [ARGS...]
# PROGRAM is a listener that registers for the events as a screen reader does and prints
# "ready" once it has.
set -euo pipefail

listener=
if [ "${1:-}" = "--listener" ]; then
  listener=$2
  shift 2
fi

if [ -z "${LUMAVEX_SCREEN_READER_SESSION:-}" ]; then
  export LUMAVEX_SCREEN_READER_SESSION=1
  # The session bus's complaint that it may not raise its file limit is no failure.
  exec dbus-run-session -- "$0" ${listener:+--listener "$listener"} "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null || true' EXIT

# The launcher owns org.a11y.Bus once it is ready.
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
  string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null

listener_pid=
if [ -n "$listener" ]; then
  ready=$(mktemp)
  "$listener" >"$ready" &
  listener_pid=$!
  for _ in $(seq 1 100); do
    grep -q ready "$ready" && break
    kill -0 "$listener_pid" 2>/dev/null || { echo "with_screen_reader: the listener did not start" >&2; exit 1; }
    sleep 0.05
  done
  rm -f "$ready"
fi
trap 'kill $listener_pid "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null || true' EXIT

status=0
"$@" || status=$?
exit "$status"
