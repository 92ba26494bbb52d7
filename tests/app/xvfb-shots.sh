# Sourced by the screenshot scripts: the build (their first argument, default build/), its
# screenshots folder, a temporary work folder and the processes to stop at exit, the time zone and
# language of the shots, and a fresh Xvfb of 1440×900 as DISPLAY.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$build/screenshots
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

export TZ=${TZ:-Asia/Shanghai} LANG=zh_CN.UTF-8 LC_ALL=
display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# The main window ($win) to the front; on a busy machine it can still be settling after a sheet closed.
front() {
    local _
    for _ in 1 2 3 4 5; do
        xdotool windowactivate --sync "$win" 2>/dev/null && return
        xdotool windowfocus "$win" 2>/dev/null && return
        sleep 0.3
    done
    return 1
}
# The app on $work/home (no session bus), its main window as $win at 20,40.
start_app() {
    HOME=$work/home XDG_DATA_HOME=$work XDG_CONFIG_HOME=$work/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
        "$build/app/tavrix" >"$work/app.log" 2>&1 &
    app=$!
    pids+=($app)
    win=
    for _ in $(seq 100); do
        for w in $(xdotool search --name 'Tavrix' 2>/dev/null); do
            [ "$(xdotool getwindowname "$w")" = "塔维备忘 Tavrix" ] && win=$w
        done
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { echo "the main window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
    xdotool windowmove "$win" 20 40
    sleep 1.2
}
