#!/bin/sh
# The real app as the desktop starts it, on a private session bus: a call to app.tavrix.Tavrix
# starts it through its D-Bus service file (in the background); tavrix-cli then works on the
# app's store; the first start of an installed copy turns the start at login on, once; a start
# from the build tree does not.
#   activation-test.sh TAVRIX TAVRIX-CLI SERVICE-FILE.in
set -eu
app="$1"
cli="$2"
service_in="$3"
if ! command -v dbus-run-session >/dev/null || ! command -v dbus-send >/dev/null; then
    echo "[  SKIPPED ] needs dbus-run-session and dbus-send"
    exit 0
fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/data/dbus-1/services" "$tmp/config" "$tmp/runtime" "$tmp/prefix/bin"
chmod 700 "$tmp/runtime"
# The program as a package installs it: a copy outside any build tree.
installed="$tmp/prefix/bin/tavrix"
cp "$app" "$installed"
sed "s|@TAVRIX_BINDIR@/tavrix|$installed|" "$service_in" >"$tmp/data/dbus-1/services/app.tavrix.Tavrix.service"

cat >"$tmp/inside.sh" <<'INSIDE'
set -eu
fail() { echo "FAIL: $*"; exit 1; }
ping_app() { dbus-send --session --print-reply --dest=app.tavrix.Tavrix /app/tavrix/Tavrix org.freedesktop.DBus.Peer.Ping >/dev/null; }
app_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:app.tavrix.Tavrix | awk '/uint32/ { print $2 }'
}
# Whatever happens, no app outlives the bus (it would hold the test's output open).
trap 'p="$(app_pid 2>/dev/null)"; [ -z "$p" ] || kill -TERM "$p"' EXIT
stop_app() {
    pid="$(app_pid)"
    kill -TERM "$pid"
    i=0
    while kill -0 "$pid" 2>/dev/null; do
        i=$((i + 1)); [ $i -lt 200 ] || fail "the app did not quit"; sleep 0.05
    done
}

entry="$XDG_CONFIG_HOME/autostart/app.tavrix.Tavrix.desktop"

# A first start from the build tree leaves the start at login off, and still to be offered.
"$BUILD_APP" --background &
i=0
# (Asked without activation, which would start the installed one.)
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:app.tavrix.Tavrix | grep -q "boolean true"; do
    i=$((i + 1)); [ $i -lt 200 ] || fail "the build tree's app did not start"; sleep 0.05
done
# Answered from the app's event loop, so its start (and the login switch) is over by then.
"$CLI" add "明天整理构建目录" >/dev/null || fail "the build tree's app did not answer tavrix-cli"
stop_app
[ ! -e "$entry" ] || fail "a start from the build tree wrote the autostart entry: $(cat "$entry")"
if grep -q '"loginStartOffered": true' "$XDG_DATA_HOME/Tavrix/app-state.json" 2>/dev/null; then
    fail "a start from the build tree used up the first start's login switch"
fi

# Activation: nothing runs; the call starts the installed app from its service file.
ping_app || fail "activation did not start the app"
dbus-send --session --print-reply --dest=app.tavrix.Tavrix /app/tavrix/Tavrix \
    org.freedesktop.DBus.Introspectable.Introspect >"$TMP/introspect.txt"
grep -q 'interface name="org.freedesktop.Application"' "$TMP/introspect.txt" || fail "no org.freedesktop.Application"
grep -q 'interface name="app.tavrix.Tavrix.Reminders"' "$TMP/introspect.txt" || fail "no app.tavrix.Tavrix.Reminders"

# tavrix-cli while the app holds the directory: carried out by the app.
out="$("$CLI" add "明天下午3点开评审会")" || fail "add failed: $out"
echo "$out" | grep -q "^已添加提醒：开评审会" || fail "add said: $out"
"$CLI" list | grep -q "开评审会" || fail "the list lacks the reminder"
grep -q '^app ' "$XDG_DATA_HOME/Tavrix/.lock" || fail "the app does not hold the directory"

# A second start in the background leaves the running app as it is and ends at once.
"$APP" --background || fail "a second start failed"

# The installed app's first start turned the start at login on and said so once; the entry is
# skipped once the program is gone.
[ -f "$entry" ] || fail "no autostart entry"
grep -q "^Exec=$APP --background$" "$entry" || fail "autostart entry: $(cat "$entry")"
grep -q "^TryExec=$APP$" "$entry" || fail "autostart entry without TryExec: $(cat "$entry")"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "the autostart entry does not validate"
fi

stop_app
grep -q "开评审会" "$XDG_DATA_HOME/Tavrix/reminders.json" || fail "reminders.json lacks the reminder"
grep -q '"loginStartOffered": true' "$XDG_DATA_HOME/Tavrix/app-state.json" || fail "app-state.json: $(cat "$XDG_DATA_HOME/Tavrix/app-state.json")"

# Turned off by the user: a later start leaves it off.
rm "$entry"
ping_app || fail "the second activation did not start the app"
sleep 0.3
[ ! -e "$entry" ] || fail "the start at login came back"
stop_app
echo "activation-test: ok"
INSIDE

env XDG_DATA_HOME="$tmp/data" XDG_CONFIG_HOME="$tmp/config" XDG_RUNTIME_DIR="$tmp/runtime" HOME="$tmp" \
    QT_QPA_PLATFORM=offscreen TMP="$tmp" APP="$installed" BUILD_APP="$app" CLI="$cli" \
    dbus-run-session -- sh "$tmp/inside.sh"
