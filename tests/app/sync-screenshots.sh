#!/usr/bin/env bash
# The 同步 tab end to end: the real app under Xvfb on 40 prepared reminders and a Radicale started on
# a free loopback port with a store of its own. Types the server, the user and the password, 连接,
# 新建「塔维备忘」, 立即同步, checks that the 40 reminders reached the server, then stops the server
# and syncs again for the error state. Screenshots of the tab and the sidebar's sync state in each
# step: BUILD/screenshots/sync-*.png. Needs Xvfb, xdotool, maim and Radicale (scripts/install-deps).
#
#   tests/app/sync-screenshots.sh [BUILD]
set -euo pipefail
. "$(dirname "$0")/xvfb-shots.sh"

# Radicale on a free port, user alice with password secret, no calendar yet.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/radicale"
echo "alice:secret" >"$work/radicale/users"
cat >"$work/radicale/config" <<EOF
[server]
hosts = 127.0.0.1:$port
[auth]
type = htpasswd
htpasswd_filename = $work/radicale/users
htpasswd_encryption = plain
[storage]
filesystem_folder = $work/radicale/collections
[logging]
level = warning
EOF
/usr/bin/python3 -m radicale --config "$work/radicale/config" >"$work/radicale.log" 2>&1 &
radicale=$!
pids+=($radicale)
for _ in $(seq 100); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
    sleep 0.1
done

python3 "$root/bench/app/make_reminders.py" "$work" 40
mkdir -p "$work/home"
# No session bus: no keyring; the password goes to the platform's 0600 fallback file.
HOME=$work/home XDG_DATA_HOME=$work XDG_CONFIG_HOME=$work/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$build/app/tavrix" >"$work/app.log" 2>&1 &
pids+=($!)
window() { # the window titled "$1"
    local w
    for w in $(xdotool search --name '.' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w")" = "$1" ] && { echo "$w"; return; }
    done
}
win=
for _ in $(seq 100); do
    win=$(window "塔维备忘 Tavrix" || true)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "the main window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
xdotool windowmove "$win" 20 40
sleep 1.2
front() { # the window to the front; on a busy machine it can still be settling
    local _
    for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$1" 2>/dev/null && return
        xdotool windowfocus "$1" 2>/dev/null && return
        sleep 0.3
    done
    return 1
}
settings=
for i in $(seq 150); do
    # The shortcut again now and then: a busy machine may still be settling the main window.
    [ $((i % 30)) -eq 1 ] && { front "$win" || true; xdotool key ctrl+comma; }
    for w in $(xdotool search --name '.' 2>/dev/null); do
        case "$(xdotool getwindowname "$w")" in 设置*) settings=$w ;; esac
    done
    [ -n "$settings" ] && break
    sleep 0.1
done
[ -n "$settings" ] || { for w in $(xdotool search --name "." 2>/dev/null); do echo "$w: $(xdotool getwindowname "$w")"; done; maim "$out/sync-failed.png"; echo "the settings window did not appear" >&2; exit 1; }
xdotool windowmove "$settings" 760 40
sleep 0.3
tab() { maim -i "$settings" "$out/sync-$1.png"; echo "$out/sync-$1.png"; }
# The sidebar's footer: the engine line and the sync state.
sidebar() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    local best=0 top=0 left=0 w
    # Of the windows with the main window's title, the tallest is the window itself.
    for w in $(xdotool search --name '.' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w")" = "塔维备忘 Tavrix" ] || continue
        eval "$(xdotool getwindowgeometry --shell "$w")"
        [ "$HEIGHT" -gt "$best" ] && { best=$HEIGHT; top=$Y; left=$X; }
    done
    maim -g "300x48+$left+$((top + best - 48))" "$out/sync-sidebar-$1.png"
    echo "$out/sync-sidebar-$1.png"
}
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab
sleep 0.4
tab tab-empty
# Server, user, password (the tab is inset 14 from the window); Return connects.
xdotool mousemove --window "$settings" 382 104 click 1
sleep 0.2
xdotool type --delay 10 "http://127.0.0.1:$port/"
xdotool key Tab && xdotool type --delay 10 alice
xdotool key Tab && xdotool type --delay 10 secret
xdotool key Return
sleep 2
tab tab-connected
# The calendar picker (after 连接): its one entry is 新建「塔维备忘」.
xdotool key Tab Tab space
sleep 0.4
xdotool key Return
sleep 2
tab tab-calendar
# 自动同步 stays off; 立即同步.
xdotool mousemove --window "$settings" 79 422 click 1
sleep 0.2
tab tab-syncing
sidebar syncing
sleep 4
tab tab-synced
sidebar idle
maim -i "$win" "$out/sync-main-window.png" && echo "$out/sync-main-window.png"
uploaded=$(find "$work/radicale/collections" -name '*.ics' -not -path '*/.Radicale.cache/*' | wc -l)
echo "to-dos on the server: $uploaded"
[ "$uploaded" -eq 40 ] || { echo "expected the 40 reminders on the server" >&2; cat "$work/app.log" >&2; exit 1; }
grep -rq secret "$work/Tavrix"/*.json && { echo "the password is in a data file" >&2; exit 1; }

# The server goes away: the next sync fails and says why.
kill "$radicale"
wait "$radicale" 2>/dev/null || true
xdotool mousemove --window "$settings" 79 422 click 1
sleep 3
tab tab-error
sidebar error
