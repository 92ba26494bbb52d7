#!/usr/bin/env bash
# Starts the real app under Xvfb on 40 prepared reminders and saves screenshots of the main
# window in seven states (list, detail, empty list, toast, a deletion's toast with 撤销 and the
# list once it is taken back, drop overlay), of the sheet a drop opens and of the tray icon:
# BUILD/screenshots/*.png. Then the main window with a reminder open at
# 880×580 (its smallest), 1120×720 (its default) and 1920×1080, with the desktop's text scaled
# 1, 1.25 and 1.5 (Xft.dpi), in a light and a dark desktop palette (a KDE colour scheme):
# BUILD/screenshots/layout-{light,dark}-{100,125,150}-WxH.png. Needs Xvfb, xdotool, xrdb, maim and
# trayer (scripts/install-deps) and a build with the app (scripts/dev build).
#
#   tests/app/screenshots.sh [BUILD]
set -euo pipefail
. "$(dirname "$0")/xvfb-shots.sh"
# A tray (XEmbed) in the top right corner for the tray icon.
trayer --edge top --align right --widthtype pixel --width 96 --heighttype pixel --height 32 \
    --transparent false --tint 0xeeeeee --SetDockType false >/dev/null 2>&1 &
pids+=($!)

python3 "$root/bench/app/make_reminders.py" "$work" 40 --linked
# The AI-chat tab reads this home, never the real one.
cp -r "$root/tests/core/conversations/fixtures/home" "$work/home"
# No session bus: the tray is the XEmbed one, and no keyring is started.
HOME=$work/home XDG_DATA_HOME=$work XDG_CONFIG_HOME=$work/config DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
    "$build/app/tavrix" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)
mainWindow() { # sets win to the main window once it shows
    local w
    win=
    for _ in $(seq 100); do
        for w in $(xdotool search --name 'Tavrix' 2>/dev/null); do
            [ "$(xdotool getwindowname "$w")" = "塔维备忘 Tavrix" ] && win=$w
        done
        [ -n "$win" ] && return
        sleep 0.1
    done
    echo "the main window did not appear" >&2
    cat "$work/app.log" >&2
    exit 1
}
mainWindow
xdotool windowmove "$win" 20 40
sleep 1.2
shot() { maim -i "$win" "$out/$1.png"; echo "$out/$1.png"; }
at() { xdotool mousemove --window "$win" "$1" "$2"; }

shot list
at 350 238 && xdotool click 1 && sleep 0.6
shot detail
# Quick add: the toast.
at 450 92 && xdotool click 1 && xdotool type --delay 20 'Call Alex tomorrow at 3pm' && xdotool key Return
sleep 0.5
shot toast
# Deleting a row: the toast offers 撤销; Ctrl+Z takes the deletion back.
at 350 238 && xdotool click 1 && sleep 0.3 && xdotool key Delete
sleep 0.5
shot undo-toast
xdotool key ctrl+z
sleep 0.4
shot undone
# A search that matches nothing: the empty list.
at 450 140 && xdotool click 1 && xdotool type --delay 20 'zzzz'
sleep 0.6
shot empty-list
xdotool key ctrl+a BackSpace
sleep 0.3
# Drag an image file from a helper window over the main window.
python3 - "$work/shot.png" <<'PY'
import struct, sys, zlib
w, h = 64, 40
raw = b"".join(b"\x00" + bytes([255, 255, 255]) * w for _ in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
"$build/tests/app/app_drag_source" "$work/shot.png" 1250 780 >/dev/null 2>&1 &
pids+=($!)
sleep 1
xdotool mousemove 1300 815 mousedown 1
for x in 1200 1000 800 600; do xdotool mousemove "$x" 420; sleep 0.15; done
sleep 0.6
shot drop-overlay
xdotool mouseup 1
sleep 1
maim "$out/drop-sheet.png" && echo "$out/drop-sheet.png"
maim -g 96x32+1344+0 "$out/tray.png" && echo "$out/tray.png"
xdotool key Escape
sleep 0.5
front && xdotool key ctrl+n
sleep 0.8
maim "$out/new-reminder-sheet.png" && echo "$out/new-reminder-sheet.png"

xdotool key Escape
sleep 0.4
window() { # the window titled "$1 — 塔维备忘 Tavrix"
    local w
    for w in $(xdotool search --name 'Tavrix' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w")" = "$1 — 塔维备忘 Tavrix" ] && { echo "$w"; return; }
    done
}
shotOf() { # window title, file
    local w
    w=$(window "$1" || true)
    if [ -n "$w" ]; then maim -i "$w" "$out/$2.png"; else maim "$out/$2.png"; fi
    echo "$out/$2.png"
}
# The import window: pasted chat text, a pasted screenshot, the AI-chat tab.
printf '%s\n' 'AI: 帮你整理了接下来需要完成的事项：' '1. 明天下午3点前提交 Q4 项目进度报告（紧急）' \
    '2. 周五上午10:30和设计团队开新版首页评审会' '3. 记得下周一续费云服务器并备份数据库' '4. 今晚8点去拿楼下的顺丰快递' |
    xclip -selection clipboard -i &
pids+=($!)
sleep 0.3
front && xdotool key ctrl+shift+v
sleep 1.5
shotOf "智能提取提醒事项" import-chat-text
xdotool key Escape
sleep 0.4
xclip -selection clipboard -t image/png -i "$root/tests/core/ocr/fixtures/chat-light.png" &
pids+=($!)
sleep 0.3
front && xdotool key ctrl+shift+v
sleep 4
shotOf "智能提取提醒事项" import-screenshot
xdotool key Escape
sleep 0.4
front && xdotool key ctrl+shift+k
sleep 1.5
shotOf "智能提取提醒事项" import-ai-chat
xdotool key Escape
sleep 0.4
# The settings window, each tab.
front && xdotool key ctrl+comma
sleep 0.8
shotOf "设置" settings-engine
xdotool key ctrl+Tab
sleep 0.4
shotOf "设置" settings-notifications
xdotool key ctrl+Tab
sleep 0.4
shotOf "设置" settings-chat-folders
xdotool key Escape
sleep 0.4
# The tray panel, opened from the icon.
xdotool mousemove 1428 16 click 1
sleep 0.8
maim -g 420x640+1020+0 "$out/tray-panel.png" && echo "$out/tray-panel.png"

# The main window at its smallest, default and a large size, with the desktop's text scaled, in a
# light and a dark palette. The palette comes from a KDE colour scheme (Breeze, Breeze Dark),
# which Qt reads as the desktop's.
stop() { # the app, which ends on SIGTERM unless a popup holds its event loop
    kill "$1" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
stop "$app"
# A screen for 1920×1080 and 1120×720 at 1.5; -noreset keeps the X resources (Xft.dpi) after the
# client that set them has gone.
display=:$((500 + RANDOM % 400))
Xvfb "$display" -screen 0 3000x1800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
scheme() { # light|dark: kdeglobals
    if [ "$1" = dark ]; then
        local window=49,54,59 view=35,38,41 text=239,240,241 icons=breeze-dark
    else
        local window=239,240,241 view=252,252,252 text=35,38,39 icons=breeze
    fi
    cat <<INI
[Colors:Window]
BackgroundNormal=$window
ForegroundNormal=$text
[Colors:View]
BackgroundNormal=$view
BackgroundAlternate=$window
ForegroundNormal=$text
[Colors:Button]
BackgroundNormal=$window
ForegroundNormal=$text
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
[Colors:Tooltip]
BackgroundNormal=$window
ForegroundNormal=$text
[Icons]
Theme=$icons
INI
}
for palette in light dark; do
    for dpi in 96 120 144; do
        scale=$((dpi * 100 / 96))
        px() { echo $(($1 * scale / 100)); }
        mkdir -p "$work/config"
        scheme "$palette" >"$work/config/kdeglobals"
        echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
        HOME=$work/home XDG_DATA_HOME=$work XDG_CONFIG_HOME=$work/config XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 \
            DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$build/app/tavrix" >"$work/app.log" 2>&1 &
        app=$!
        pids+=($app)
        mainWindow
        xdotool windowmove "$win" 0 0
        sizes=("880 580" "1120 720")
        [ "$dpi" = 96 ] && sizes+=("1920 1080")
        first=1
        for size in "${sizes[@]}"; do
            read -r w h <<<"$size"
            timeout 5 xdotool windowsize --sync "$win" "$(px "$w")" "$(px "$h")" 2>/dev/null ||
                xdotool windowsize "$win" "$(px "$w")" "$(px "$h")"
            sleep 1.5 # the new size laid out and painted, also on a busy machine
            if [ -n "$first" ]; then
                # 「AI 与截图提取」, the longest list title, and its first reminder.
                at "$(px 80)" "$(px 167)" && xdotool click 1 && sleep 0.5
                at "$(px 350)" "$(px 190)" && xdotool click 1 && sleep 0.6
                first=
            fi
            shot "layout-$palette-$scale-${w}x$h"
        done
        stop "$app"
    done
done
