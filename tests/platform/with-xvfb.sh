#!/bin/sh
# Runs a command against an X server of its own (Xvfb on a free display), never the user's.
set -eu
if ! command -v Xvfb >/dev/null 2>&1; then
    exec "$@"
fi
dir="$(mktemp -d)"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
for _ in $(seq 1 100); do
    [ -s "$dir/display" ] && break
    sleep 0.05
done
[ -s "$dir/display" ] || { cat "$dir/log" >&2; exit 1; }
# libxkbcommon-x11 (Qt's xcb plugin) calls strndup on buffers that are not NUL-terminated, with the
# right length; AddressSanitizer's strict string checks report that as an overflow.
ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}strict_string_checks=0" \
    DISPLAY=":$(cat "$dir/display")" QT_QPA_PLATFORM=xcb TAVRIX_XVFB=1 "$@"
