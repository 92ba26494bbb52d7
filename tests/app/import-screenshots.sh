#!/usr/bin/env bash
# Starts the real app under Xvfb and saves screenshots of the smart import window and the settings:
# the AI-chat tab with five sources (the fixture home and a ChatGPT export added) at 780 (the
# window's narrowest) and 860 px wide, the drafts of a chat screenshot whose sender lines carry the
# messages' times, the engine tab of the settings and the file dialog of 添加文件或文件夹:
# BUILD/screenshots/import-*.png, settings-*.png. Needs Xvfb, xdotool, xclip, maim and python3-pil.
#
#   tests/app/import-screenshots.sh [BUILD]
set -euo pipefail
. "$(dirname "$0")/xvfb-shots.sh"

python3 "$root/bench/app/make_reminders.py" "$work" 40 --linked
cp -r "$root/tests/core/conversations/fixtures/home" "$work/home"
# A fifth source: the ChatGPT export, as 导入聊天文件 adds it.
python3 - "$work" "$work/home/chats/conversations.json" <<'PY'
import json, os, sys
path = os.path.join(sys.argv[1], "Tavrix", "settings.json")
if not os.path.exists(path):
    path = next(os.path.join(d, f) for d, _, fs in os.walk(sys.argv[1]) for f in fs if f == "settings.json")
s = json.load(open(path))
s["customChatPaths"] = [sys.argv[2]]
json.dump(s, open(path, "w"), ensure_ascii=False, indent=2)
PY
# A chat screenshot: two senders, their messages' times above what they wrote.
/usr/bin/python3 - "$work/chat.png" <<'PY'
import sys
from PIL import Image, ImageDraw, ImageFont
font = ImageFont.truetype("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 22)
small = ImageFont.truetype("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 17)
img = Image.new("RGB", (560, 420), (237, 237, 237))
d = ImageDraw.Draw(img)
y = 18
# Sent in the last hour and a half, as a chat shows it: the clock alone today, 昨天 before.
import datetime
now = datetime.datetime.now()
def sent(minutes):
    t = now - datetime.timedelta(minutes=minutes)
    return ("" if t.date() == now.date() else "昨天 ") + t.strftime("%H:%M")
for who, when, line in [("张经理", sent(90), "明天下午3点前把合同发我"), ("李华", sent(85), "好的"),
                        ("李华", sent(84), "今晚8点去拿楼下的顺丰快递"), ("张经理", sent(60), "周五上午10:30和设计团队开评审会")]:
    d.text((24, y), f"{who} {when}", font=small, fill=(136, 136, 136))
    y += 30
    w = d.textlength(line, font=font) + 28
    d.rounded_rectangle((20, y, 20 + w, y + 44), 8, fill=(255, 255, 255))
    d.text((34, y + 7), line, font=font, fill=(20, 20, 20))
    y += 60
img.save(sys.argv[1])
PY
start_app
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
# The AI-chat tab at its narrowest and its usual width.
front && xdotool key ctrl+shift+k
sleep 2
imp=$(window "智能提取提醒事项" || true)
if [ -z "$imp" ]; then # the sheet: the app's visible window that is not the main one
    for w in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        [ "$w" != "$win" ] && [ "$(xdotool getwindowgeometry "$w" | grep -o 'Geometry: [0-9]*' | grep -o '[0-9]*$')" -ge 700 ] && imp=$w
    done
fi
for width in 780 860; do
    xdotool windowsize "$imp" "$width" 620 2>/dev/null || true
    sleep 1
    maim -i "$imp" "$out/import-ai-chat-$width.png" && echo "$out/import-ai-chat-$width.png"
done
xdotool key Escape
sleep 0.5
# A chat screenshot pasted: its drafts, the raw text opened.
xclip -selection clipboard -t image/png -i "$work/chat.png" &
pids+=($!)
sleep 0.3
front && xdotool key ctrl+shift+v
sleep 5
shotOf "智能提取提醒事项" import-chat-screenshot
xdotool key Escape
sleep 0.4
# The settings: the engine tab, then the file dialog of the chat folders tab.
front && xdotool key ctrl+comma
sleep 0.8
shotOf "设置" settings-engine
xdotool key ctrl+Tab ctrl+Tab
sleep 0.5
shotOf "设置" settings-chat-folders
