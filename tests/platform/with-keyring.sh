#!/bin/sh
# Runs a command on a private session bus with a fresh, unlocked gnome-keyring whose files live
# in a temporary directory. Sets TAVRIX_KEYRING_READY=1 when the keyring answers.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if ! command -v dbus-run-session >/dev/null 2>&1; then
    exec "$@"
fi
exec dbus-run-session -- sh -c '
    if command -v gnome-keyring-daemon >/dev/null 2>&1 &&
       printf "tavrix-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
        export TAVRIX_KEYRING_READY=1
    fi
    exec "$@"' sh "$@"
