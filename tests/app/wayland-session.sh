#!/bin/sh
# The real app on a real desktop session, headless:
#   wayland-session.sh wayland TAVRIX TAVRIX-CLI TEXT-WINDOW SNI-WATCHER MODELS FIXTURE.png
#     sway (wlroots) with PipeWire and the real screenshot portal (xdg-desktop-portal with its
#     wlr and gtk backends), the app native on Wayland: its window, region capture through the
#     portal and the app's own region picker, the clipboard (wl-copy), a second launch, the tray
#     with a StatusNotifierItem host and without one.
#   wayland-session.sh x11 TAVRIX TAVRIX-CLI TEXT-WINDOW SNI-WATCHER MODELS FIXTURE.png
#     the tray on Xvfb, with a host and without one.
# wlroots compositors refuse to run as root: as root, the session runs as an unprivileged user of
# its own (created once), with its own runtime directory and session bus. The programs and models
# are copied to a folder that user can read.
set -eu
mode="$1"
shift
app="$1"
cli="$2"
text_window="$3"
watcher="$4"
models="$5"
fixture="$6"

skip() {
    echo "[  SKIPPED ] $*"
    exit 0
}
need="dbus-run-session dbus-send"
case "$mode" in
wayland)
    need="$need sway swaymsg grim pipewire wl-copy wtype dbus-update-activation-environment"
    for f in /usr/libexec/xdg-desktop-portal /usr/libexec/xdg-desktop-portal-wlr /usr/libexec/xdg-desktop-portal-gtk; do
        [ -x "$f" ] || skip "needs $(basename "$f") (scripts/install-deps installs it)"
    done
    ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
        skip "needs qt6-wayland (scripts/install-deps installs it)"
    ;;
x11) need="$need Xvfb xdotool" ;;
*)
    echo "usage: wayland-session.sh wayland|x11 …" >&2
    exit 2
    ;;
esac
for tool in $need; do
    command -v "$tool" >/dev/null 2>&1 || skip "needs $tool (scripts/install-deps installs it)"
done
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null || skip "needs python3-dbus and python3-gi"

# As root the session gets a /tmp of its own (where the portal backend writes its pictures under
# a fixed name: two sessions on one machine would take each other's), so its folder is elsewhere.
# A build under /tmp keeps the shared one: the session then fails to reach the running app
# (the command line's forwarding), seen on a checkout in /tmp.
private_tmp=""
case "$app $cli $models" in
*/tmp/*) under_tmp=1 ;;
*) under_tmp="" ;;
esac
if [ "$(id -u)" -eq 0 ] && [ -z "$under_tmp" ] && unshare --mount --propagation private -- sh -c 'mount -t tmpfs tmpfs /tmp' 2>/dev/null; then
    private_tmp=1
fi
tmp="$(mktemp -d ${private_tmp:+-p /var/tmp})"
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/bin" "$tmp/home" "$tmp/runtime"
cp "$app" "$tmp/bin/tavrix"
cp "$cli" "$tmp/bin/tavrix-cli"
cp "$text_window" "$tmp/bin/text-window"
cp "$watcher" "$tmp/bin/sni-watcher.py"
cp "$fixture" "$tmp/bin/fixture.png"
if [ -r "$models/rec.onnx" ]; then
    mkdir -p "$tmp/models"
    cp "$models"/* "$tmp/models/"
fi
chmod -R a+rX "$tmp/bin" "$tmp/models" 2>/dev/null || true

run_as=""
if [ "$(id -u)" -eq 0 ]; then
    user=tavrix-session-test
    if ! id "$user" >/dev/null 2>&1; then
        # Another run may create it at the same moment: only a user that is still missing fails.
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" \
            2>/dev/null || id "$user" >/dev/null 2>&1 || skip "cannot create an unprivileged user"
    fi
    chown "$user:" "$tmp/home" "$tmp/runtime"
    run_as="runuser -u $user --"
fi
chmod 700 "$tmp/runtime"

cat >"$tmp/inside.sh" <<'INSIDE'
set -eu
B="$T/bin"
log() { echo "-- $*"; }
dump() {
    for f in "$T"/home/*.log; do
        [ -f "$f" ] || continue
        echo "==== $f"
        tail -n "${TAVRIX_LOG_LINES:-40}" "$f"
    done
}
fail() {
    echo "FAIL: $*"
    [ -z "${WAYLAND_DISPLAY:-}" ] || grim "$SHOTS/wayland-session-failure.png" 2>/dev/null || true
    dump
    exit 1
}
# Polls `cond` (a shell command) up to $2 tenths of a second.
wait_for() {
    i=0
    until eval "$1"; do
        i=$((i + 1))
        [ "$i" -lt "${2:-100}" ] || return 1
        sleep 0.1
    done
}
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT
export XDG_DATA_HOME="$HOME/data" XDG_CONFIG_HOME="$HOME/config" XDG_CACHE_HOME="$HOME/cache"
export LANG=zh_CN.UTF-8 TZ=Asia/Shanghai TAVRIX_TEST_REGION_FILE="$HOME/region"
[ -d "$T/models" ] && export TAVRIX_OCR_MODELS="$T/models"
mkdir -p "$XDG_DATA_HOME/Tavrix" "$XDG_CONFIG_HOME"
# Drafts are added at once, so tavrix-cli can see what a capture or a paste found.
printf '{"autoAddExtractedItems": true}\n' >"$XDG_DATA_HOME/Tavrix/settings.json"

app_pid() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID string:app.tavrix.Tavrix 2>/dev/null | awk '/uint32/ { print $2 }'
}
app_running() { [ -n "$(app_pid)" ]; }
start_app() {
    "$B/tavrix" "$@" >>"$HOME/app.log" 2>&1 &
    pids="$pids $!"
    wait_for app_running 150 || fail "the app did not start"
}
stop_app() {
    p="$(app_pid)"
    [ -n "$p" ] || return 0
    kill -TERM "$p"
    wait_for "! kill -0 $p 2>/dev/null" 100 || fail "the app did not quit"
}
action() { "$B/tavrix" --action="$1" >>"$HOME/app.log" 2>&1 || fail "--action=$1 failed"; }
listed() { "$B/tavrix-cli" list 2>/dev/null | grep -q "$1"; }

# The tray: with a StatusNotifierItem host the app registers an item that shows today's count;
# closing the window leaves the app running. Without a host, closing the window quits.
# $1: a command that closes the main window.
check_tray() {
    close_window="$1"
    /usr/bin/python3 "$B/sni-watcher.py" "$HOME/items.jsonl" >>"$HOME/watcher.log" 2>&1 &
    watcher=$!
    pids="$pids $watcher"
    wait_for "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'" 50 ||
        fail "the watcher did not start"
    start_app
    "$B/tavrix-cli" add "今天晚上11点半复盘" >/dev/null || fail "tavrix-cli add failed"
    wait_for "grep -q '今天有 1 条提醒事项' '$HOME/items.jsonl' 2>/dev/null" 100 ||
        fail "no item with the count registered: $(cat "$HOME/items.jsonl" 2>/dev/null)"
    line="$(grep '今天有 1 条提醒事项' "$HOME/items.jsonl" | tail -n 1)"
    log "tray item: $line"
    echo "$line" | grep -q '"tooltipTitle": "塔维备忘：今天有 1 条提醒事项"' || fail "tooltip: $line"
    echo "$line" | grep -q '"pixmaps": \[\[' || echo "$line" | grep -q '"iconName": "[^"]' || fail "no icon: $line"
    echo "$line" | grep -q '"menuLabels": \[[^]]*显示主窗口[^]]*退出' || fail "menu: $line"
    if [ -z "$close_window" ]; then
        stop_app
        return 0 # no way here to close the window as a window manager does
    fi
    eval "$close_window"
    sleep 1
    app_running || fail "with a tray the app quit when its window closed"
    stop_app
    kill "$watcher"
    wait "$watcher" 2>/dev/null || true
    wait_for "! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.kde.StatusNotifierWatcher | grep -q 'boolean true'" 50 ||
        fail "the watcher did not go"
    start_app
    sleep 0.5
    eval "$close_window"
    p="$(app_pid)"
    wait_for "! app_running" 100 || fail "without a tray the app kept running when its window closed"
    log "tray: ok"
}

if [ "$MODE" = x11 ]; then
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$HOME/display" 2>"$HOME/xvfb.log" &
    pids="$pids $!"
    wait_for "[ -s '$HOME/display' ]" 50 || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$HOME/display")" QT_QPA_PLATFORM=xcb
    # Xvfb has no window manager to ask a window to close: the registration only.
    check_tray ""
    echo "x11 session: ok"
    exit 0
fi

# 1. The compositor, then the environment the bus starts the portals with, then PipeWire.
cat >"$HOME/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800
xwayland disable
focus_on_window_activation focus
CONF
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 XDG_CURRENT_DESKTOP=sway \
    XDG_SESSION_TYPE=wayland sway -c "$HOME/sway.conf" >"$HOME/sway.log" 2>&1 &
pids="$pids $!"
wait_for 'ls "$XDG_RUNTIME_DIR"/wayland-? >/dev/null 2>&1 && ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1' 100 ||
    fail "sway did not start"
WAYLAND_DISPLAY="$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-? | head -n 1)")"
SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock | head -n 1)"
export WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland
# For an interactive request wlroots' portal backend runs `grim -g "$(slurp)"` when slurp is
# installed; with no pointer in a headless session slurp would wait forever. The portals start
# without it on their search path, as on a desktop without slurp: the backend then ends an
# interactive request with 2, and the app's own picker is what this test sees.
mkdir -p "$HOME/portal-bin"
ln -s "$(command -v grim)" "$HOME/portal-bin/grim"
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE PATH="$HOME/portal-bin"
env -u DBUS_SESSION_BUS_ADDRESS pipewire >"$HOME/pipewire.log" 2>&1 &
pids="$pids $!"
wait_for '[ -S "$XDG_RUNTIME_DIR/pipewire-0" ]' 100 || fail "PipeWire did not start"

tree() { swaymsg -t get_tree; }
# The window of app id $1 as "width height focused title" (JSON through python).
window() {
    tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
for n in walk(json.load(sys.stdin)):
    if n.get("app_id") == sys.argv[1] and n.get("visible", True):
        r = n["window_rect"] if n.get("window_rect", {}).get("width") else n["rect"]
        print(r["width"], r["height"], n["focused"], n.get("name"))
' "$1"
}
shown() { [ -n "$(window "$1")" ]; }
# Every window, for a failure's message: app id, title, whether shown and focused, where.
windows() {
    tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
for n in walk(json.load(sys.stdin)):
    if n.get("app_id"):
        r = n["rect"]
        print("[%s %r visible=%s focused=%s %d,%d %dx%d]" % (n["app_id"], n.get("name"), n.get("visible"), n["focused"], r["x"], r["y"], r["width"], r["height"]))
'
}
titled() { window "$1" | grep -q " $2"; } # the title begins so
# Presses key $1 until the app's window titled $2 goes: a virtual keyboard's first keys can reach
# the compositor before the new window has the focus.
press_until_gone() {
    for attempt in 1 2 3 4 5 6 7 8; do
        sleep 0.4
        if [ "$attempt" -gt 1 ]; then
            # From the second try on the focus goes away and back: Qt may keep a stale idea of which of its
            # surfaces has the keyboard (it logs an "unexpected wl_keyboard.leave").
            swaymsg "[app_id=tavrix-test-text] focus" >/dev/null 2>&1 ||
                swaymsg "[app_id=app.tavrix.Tavrix title=\"^塔维备忘 Tavrix$\"] focus" >/dev/null 2>&1 || true
            sleep 0.2
        fi
        # As a click in it would (sway does not always give a newly mapped window the focus).
        swaymsg "[app_id=app.tavrix.Tavrix title=\"^$2\"] focus" >/dev/null 2>&1 || true
        wtype -k "$1"
        wait_for "! titled app.tavrix.Tavrix '$2'" 10 && return 0
    done
    fail "the window $2 did not take $1: $(windows)"
}
focused() { window "$1" | grep -q "^[0-9]* [0-9]* True "; }
# The content of the window of app id $1 whose title begins with $2, on the output: "x y width height".
geometry() {
    tree | /usr/bin/python3 -c '
import json, sys
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
for n in walk(json.load(sys.stdin)):
    if n.get("app_id") == sys.argv[1] and (n.get("name") or "").startswith(sys.argv[2]) and n.get("visible", True):
        r, w = n["rect"], n["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"])
        break
' "$1" "$2"
}
# Where the status toast is on the screen: the box of its green check ("x y width height", empty
# when none shows) inside the rectangle $1..$4 of the output, from a picture of it.
toast_check() {
    grim -t ppm "$HOME/screen.ppm" || return 0
    /usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:  # P6, width, height, maximum, each after white space
    while data[pos:pos + 1].isspace():
        pos += 1
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
width = int(fields[1])
x0, y0, w, h = (int(v) for v in sys.argv[2:6])
found = []
for y in range(y0, y0 + h):
    row = pos + 3 * (y * width + x0)
    for x in range(w):
        r, g, b = data[row + 3 * x:row + 3 * x + 3]
        if abs(r - 0x24) < 20 and abs(g - 0xa1) < 20 and abs(b - 0x48) < 20:
            found.append((x0 + x, y))
if len(found) > 20:
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    print(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
' "$HOME/screen.ppm" "$@"
}
main_size() { window app.tavrix.Tavrix | grep " 塔维备忘 Tavrix\$" | head -n 1; }

dbus-monitor --session "interface='org.freedesktop.portal.Request'" "interface='org.freedesktop.portal.Screenshot'" >"$HOME/monitor.log" 2>&1 &
pids="$pids $!"
# 2. The app native on Wayland. A sheet is a window of its own, declared the main window's child
# (xdg_toplevel.set_parent, in the app's protocol log): where a child window goes is the
# compositor's choice on Wayland (GNOME and KDE put it over its parent; sway floats it at the
# middle of the output), so its place is logged, not asserted.
WAYLAND_DEBUG=client "$B/tavrix" >"$HOME/wayland-protocol.log" 2>&1 &
pids="$pids $!"
wait_for app_running 150 || fail "the app did not start"
wait_for 'titled app.tavrix.Tavrix "塔维备忘 Tavrix$"' 100 || fail "no main window"
action new-reminder
wait_for 'titled app.tavrix.Tavrix 新建提醒事项' 100 || fail "no sheet 新建提醒事项: $(windows)"
log "main window at $(geometry app.tavrix.Tavrix "塔维备忘 Tavrix"), the sheet at $(geometry app.tavrix.Tavrix 新建提醒事项)"
/usr/bin/python3 -c '
import re, sys
log = open(sys.argv[1], encoding="utf-8", errors="replace").read()
title = {m.group(1): m.group(2) for m in re.finditer(r"xdg_toplevel@(\d+)\.set_title\(\"([^\"]*)\"\)", log)}
main = [t for t, name in title.items() if name == "塔维备忘 Tavrix"]
sheet = [t for t, name in title.items() if name.startswith("新建提醒事项")]
parents = dict(re.findall(r"xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@(\d+)\)", log))
sys.exit(0 if main and sheet and parents.get(sheet[-1]) == main[0] else 1)
' "$HOME/wayland-protocol.log" || fail "the sheet is not declared the main window's child: $(grep -E 'set_parent|set_title' "$HOME/wayland-protocol.log" | head)"
log "sheet: a child of the main window"
stop_app

# Its window with its title and minimum size.
start_app
wait_for 'titled app.tavrix.Tavrix "塔维备忘 Tavrix$"' 100 || fail "no window titled 塔维备忘 Tavrix: $(tree | head -c 2000)"
swaymsg '[app_id="app.tavrix.Tavrix"] floating enable, resize set 400 300' >/dev/null
sleep 0.3
set -- $(main_size)
log "main window after resize to 400x300: ${1}x${2}"
[ "$1" -ge 880 ] && [ "$2" -ge 580 ] || fail "the window went below its minimum size: ${1}x${2}"
swaymsg '[app_id="app.tavrix.Tavrix"] floating disable' >/dev/null

# 3. Region capture through the real portal: wlroots' backend has no picker, so the whole screen
# comes, and the app's own picker is shown over it. The headless session has no pointer to drag
# with: the region the user would drag is chosen through TAVRIX_TEST_REGION_FILE (the drag itself
# is tested on the offscreen platform).
text_window() {
    [ -z "${text_pid:-}" ] || { kill "$text_pid" 2>/dev/null || true; wait_for '! shown tavrix-test-text' 50 || true; }
    "$B/text-window" "$1" >>"$HOME/text-window.log" 2>&1 &
    text_pid=$!
    pids="$pids $text_pid"
    wait_for 'shown tavrix-test-text' 100 || fail "the text window did not map"
}
count() { "$B/tavrix-cli" list 2>/dev/null | grep -c "$1" || true; }
text_window "明天下午3点开评审会"
echo "140,250,1000,300" >"$HOME/region" # the text window's line, on the 1280x800 output
action capture-import
wait_for 'titled app.tavrix.Tavrix "框选截屏区域"' 400 ||
    fail "no region picker over the screen (portal or capture failed): $(window app.tavrix.Tavrix)"
wait_for '! titled app.tavrix.Tavrix "框选截屏区域"' 100 || fail "the region picker stayed"
wait_for 'listed 开评审会' 300 || fail "the capture gave no reminder 开评审会: $("$B/tavrix-cli" list 2>&1)"
log "capture: $("$B/tavrix-cli" list | grep 开评审会)"
# Its toast (成功添加…) inside the main window, above its bottom edge.
sleep 0.4
set -- $(geometry app.tavrix.Tavrix "塔维备忘 Tavrix")
[ $# -eq 4 ] || fail "no main window after the capture: $(windows)"
mx=$1 my=$2 mw=$3 mh=$4
# The band of the window's last 90 pixels, where the toast rests 18 above the edge (the sidebar's
# own green check is far above it).
set -- $(toast_check "$mx" $((my + mh - 90)) "$mw" 90)
[ $# -eq 4 ] || fail "no toast above the bottom edge of the main window at $mx,$my ${mw}x$mh"
log "toast check at $1,$2 ${3}x$4 in the main window at $mx,$my ${mw}x$mh"
[ $(($2 + $4)) -le $((my + mh - 18)) ] || fail "the toast reaches the main window's bottom edge"
ls /tmp/out.png /tmp/screenshot*.png 2>/dev/null | grep . && fail "the portal's file was left in /tmp" || true

# A capture of a blank corner finds nothing: the import window stays open. The next capture,
# asked for while it is open, takes a picture of its own: the new text gives its reminder, the
# first one's is not added again.
echo "20,20,80,80" >"$HOME/region"
action capture-import
wait_for 'titled app.tavrix.Tavrix "框选截屏区域"' 400 || fail "no region picker the second time"
wait_for '! titled app.tavrix.Tavrix "框选截屏区域"' 100 || fail "the region picker stayed"
wait_for 'titled app.tavrix.Tavrix 智能提取提醒事项' 100 || fail "the import window did not stay open"
sleep 2
text_window "后天上午9点交方案"
echo "140,250,1000,300" >"$HOME/region"
action capture-import
wait_for 'titled app.tavrix.Tavrix "框选截屏区域"' 400 || fail "no region picker for a capture asked for with the import window open"
wait_for '! titled app.tavrix.Tavrix "框选截屏区域"' 100 || fail "the region picker stayed"
wait_for 'listed 交方案' 300 || fail "the third capture gave no reminder 交方案: $("$B/tavrix-cli" list 2>&1)"
sleep 1
[ "$(count 开评审会)" -eq 1 ] || fail "a later capture added the first one's reminder again: $("$B/tavrix-cli" list 2>&1)"
log "capture with the import window open: $("$B/tavrix-cli" list | grep 交方案)"

# Escape in the picker cancels: the windows come back as they were, nothing is added.
echo cancel >"$HOME/region"
action capture-import
wait_for 'titled app.tavrix.Tavrix "框选截屏区域"' 400 || fail "no region picker the second time"
wait_for '! titled app.tavrix.Tavrix "框选截屏区域"' 100 || fail "the region picker stayed"
wait_for 'titled app.tavrix.Tavrix "塔维备忘 Tavrix$"' 100 || fail "the main window did not come back after a cancel"
sleep 0.5
before="$("$B/tavrix-cli" list | wc -l)"
log "capture cancelled: ok"
press_until_gone Escape 智能提取提醒事项

# 4. The clipboard: an image, then a text (the app must have the keyboard focus to see it).
swaymsg "[app_id=app.tavrix.Tavrix] focus" >/dev/null || true
wl-copy --type image/png <"$B/fixture.png"
action clipboard-import
wait_for "[ \"\$(\"\$B/tavrix-cli\" list | wc -l)\" -gt $before ]" 300 ||
    fail "pasting the image added nothing: $("$B/tavrix-cli" list 2>&1)"
log "clipboard image: ok"
printf '后天上午10点交周报' | wl-copy
swaymsg "[app_id=app.tavrix.Tavrix] focus" >/dev/null || true
action clipboard-import
wait_for 'listed 交周报' 200 || fail "pasting the text added nothing: $("$B/tavrix-cli" list 2>&1)"
log "clipboard text: ok"

# 5. A second launch brings the running window to the front: the text window on top of it (one
# tab shown at a time), then `tavrix` as a terminal would start it, without a token of its
# launcher's: it asks the compositor for one and hands it over.
swaymsg '[app_id="tavrix-test-text"] focus, layout tabbed' >/dev/null
wait_for 'focused tavrix-test-text' 30 || fail "could not focus the text window"
shown app.tavrix.Tavrix && fail "the main window is not behind the text window: $(window app.tavrix.Tavrix)"
"$B/tavrix" >>"$HOME/app.log" 2>&1 || fail "the second launch failed"
wait_for 'focused app.tavrix.Tavrix' 30 ||
    fail "a second launch left the window behind: $(window app.tavrix.Tavrix; window tavrix-test-text)"
log "second launch: the window came to the front"
swaymsg layout splith >/dev/null
stop_app

# 6. The tray.
check_tray 'swaymsg "[app_id=\"app.tavrix.Tavrix\"] kill" >/dev/null'
echo "wayland session: ok"
INSIDE

# What the session needs, and nothing of the caller's environment.
env="HOME=$tmp/home USER=${user:-$(id -un)} PATH=/usr/local/bin:/usr/bin:/bin XDG_RUNTIME_DIR=$tmp/runtime T=$tmp MODE=$mode SHOTS=${private_tmp:+/var}/tmp"
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    eval "val=\${$v:-}"
    [ -z "$val" ] || env="$env $v=$val"
done
cd "$tmp"
session() {
    if [ -n "$private_tmp" ]; then
        # shellcheck disable=SC2016,SC2086
        unshare --mount --propagation private -- sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "$@"' sh $run_as "$@"
    else
        # shellcheck disable=SC2086
        $run_as "$@"
    fi
}
# shellcheck disable=SC2086
session env -i $env dbus-run-session -- sh "$tmp/inside.sh"
