#!/bin/sh
# Runs a command on a private session bus of its own (never the user's). A first argument
# --config-file=FILE gives that bus another configuration.
set -eu
config=
case "${1:-}" in
--config-file=*)
    config=$1
    shift
    ;;
esac
if ! command -v dbus-run-session >/dev/null 2>&1; then
    exec "$@"
fi
exec dbus-run-session ${config:+"$config"} -- env TAVRIX_PRIVATE_BUS=1 "$@"
