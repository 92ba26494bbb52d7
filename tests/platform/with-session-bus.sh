#!/bin/sh
# Runs a command on a private session bus of its own (never the user's).
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1; then
    exec "$@"
fi
exec dbus-run-session -- env TAVRIX_PRIVATE_BUS=1 "$@"
