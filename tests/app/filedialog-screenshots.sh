#!/usr/bin/env bash
# Starts the real app under Xvfb and saves screenshots of the file dialogs it opens, to check that
# Qt's own texts in them are in Chinese (the translations app/shell/QtTranslations installs):
# 从 iCalendar 导入… in the 文件 menu with the list's menu, a file's menu, the tool buttons' tips,
# the message for a file name that is not there and the 计算机 view; the import window's
# 导入聊天文件 (its 选择文件… and 选择文件夹… dialogs): BUILD/screenshots/filedialog-*.png.
# Needs Xvfb, xdotool and maim.
#
#   tests/app/filedialog-screenshots.sh [BUILD]
set -euo pipefail
. "$(dirname "$0")/xvfb-shots.sh"

mkdir -p "$work/home/文档" "$work/home/下载"
printf 'BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n' >"$work/home/提醒.ics"
printf '# 笔记\n' >"$work/home/笔记.md"
cd "$work/home"
start_app
dialog() { # the app's visible window titled "$1" (with or without the app's name appended)
    local w name
    for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        name=$(xdotool getwindowname "$w" 2>/dev/null || true)
        [ "$name" = "$1" ] || [ "$name" = "$1 — 塔维备忘 Tavrix" ] && { echo "$w"; return; }
    done
}
shotOf() { # window title, file
    local w
    for _ in $(seq 30); do
        w=$(dialog "$1" || true)
        [ -n "$w" ] && break
        sleep 0.1
    done
    [ -n "$w" ] || { echo "no window titled $1" >&2; return 1; }
    sleep 0.8
    maim -i "$w" "$out/$2.png"
    echo "$out/$2.png"
}

# 文件 → 从 iCalendar 导入…
front && xdotool key alt+f
sleep 0.5
xdotool key i
shotOf "从 iCalendar 导入" filedialog-icalendar
xdotool key Escape
sleep 0.5
# A right click in the list: the dialog's own menu.
front && xdotool key alt+f
sleep 0.5
xdotool key i
w=
for _ in $(seq 30); do w=$(dialog "从 iCalendar 导入" || true); [ -n "$w" ] && break; sleep 0.1; done
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove $((X + 300)) $((Y + 250)) click 3
sleep 0.6
maim -g "620x440+$X+$Y" "$out/filedialog-icalendar-menu.png" && echo "$out/filedialog-icalendar-menu.png"
xdotool key Escape
sleep 0.3
xdotool key Escape
sleep 0.5

# The import window's AI-chat tab: 导入聊天文件, its menu, then each of its dialogs.
front && xdotool key ctrl+shift+k
sleep 1.5
imp=$(dialog "智能提取提醒事项" || true)
[ -n "$imp" ] || { echo "the import window did not appear" >&2; exit 1; }
xdotool windowsize "$imp" 860 620
sleep 0.8
maim -i "$imp" "$out/filedialog-import-window.png" && echo "$out/filedialog-import-window.png"
title="选择 ChatGPT 导出的 conversations.json，或包含 AI 聊天记录 (.md/.txt) 的文件夹"
for pick in file folder; do
    eval "$(xdotool getwindowgeometry --shell "$imp")"
    xdotool mousemove $((X + 400)) $((Y + 116)) click 1 # 导入聊天文件
    sleep 0.6
    [ "$pick" = folder ] && xdotool key Down
    xdotool key Down Return
    shotOf "$title" "filedialog-chat-$pick"
    xdotool key Escape
    sleep 0.5
done
xdotool key Escape # the import window
sleep 0.5
# The tool buttons' tips (后退, 前进, 父目录, 创建新文件夹, 列表视图, 详细视图), each hovered.
front && xdotool key alt+f
sleep 0.5
xdotool key i
w=
for _ in $(seq 30); do w=$(dialog "从 iCalendar 导入" || true); [ -n "$w" ] && break; sleep 0.1; done
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$w")"
n=0
for x in 429 459 490 521 552 583; do
    xdotool mousemove $((X + x)) $((Y + 23))
    sleep 1.3
    maim -g "300x70+$((X + x - 150))+$((Y + 10))" "$out/filedialog-tip-$n.png" && echo "$out/filedialog-tip-$n.png"
    n=$((n + 1))
done
xdotool key Escape
# A file name that is not there: the dialog's own message.
front && xdotool key alt+f
sleep 0.5
xdotool key i
w=
for _ in $(seq 30); do w=$(dialog "从 iCalendar 导入" || true); [ -n "$w" ] && break; sleep 0.1; done
sleep 0.8
xdotool type --delay 20 "missing.ics"
xdotool key Return
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$w")"
maim -g "620x440+$X+$Y" "$out/filedialog-not-found.png" && echo "$out/filedialog-not-found.png"
xdotool key Return
sleep 0.3
xdotool key Escape
# 计算机 in the sidebar (the drives and their type), and a file's own menu.
sleep 0.5
front && xdotool key alt+f
sleep 0.5
xdotool key i
w=
for _ in $(seq 30); do w=$(dialog "从 iCalendar 导入" || true); [ -n "$w" ] && break; sleep 0.1; done
sleep 0.8
eval "$(xdotool getwindowgeometry --shell "$w")"
xdotool mousemove $((X + 170)) $((Y + 116)) click 3
sleep 0.6
maim -g "620x440+$X+$Y" "$out/filedialog-file-menu.png" && echo "$out/filedialog-file-menu.png"
xdotool key Escape
sleep 0.3
xdotool mousemove $((X + 50)) $((Y + 56)) click 1
sleep 0.8
maim -g "620x440+$X+$Y" "$out/filedialog-computer.png" && echo "$out/filedialog-computer.png"
xdotool key Escape
