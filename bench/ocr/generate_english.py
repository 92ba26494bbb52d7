#!/usr/bin/python3
"""Renders screenshots of English and mixed Chinese/English text for the word-spacing benchmark.

    generate_english.py OUTPUT_DIR [COUNT]      (SEED=N in the environment for another set)

Chat bubbles (light and dark), a calendar agenda, a code-review page and a terminal-like AI
assistant, at 13 to 32 px in Noto Sans CJK, DejaVu Sans, Liberation Sans and a monospaced font.
Writes PNG files and truth.json: for every image its font size and its lines (text and box).
"""
import json
import os
import random
import sys

import generate

FONTS = [
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2),
    ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0),
    ("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", 0),
]
MONO = ("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0)
CJK = ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2)

ENGLISH = [
    "Meeting at 5pm tomorrow with the team", "Please review the PR before Friday",
    "Can you send me the slides tonight?", "Lunch with Sarah on Tuesday at noon",
    "Deploy the new build to staging", "Remember to renew the domain next week",
    "The client call moved to 3:30 pm", "Submit the quarterly report by Dec 28",
    "Let me check the logs and get back to you", "Dentist appointment on Monday morning",
    "Pick up the package from the front desk", "We should fix the flaky test first",
    "Sprint planning starts at 10 am", "Book the flight to Shanghai for next Monday",
    "I pushed a fix for the login bug", "Call mom this weekend", "Pay the rent on the first",
    "Update the README with the install steps", "Standup is cancelled today",
    "Send the invoice to accounting", "Rename this variable to something clearer",
    "This function needs a unit test", "Looks good to me, merging now",
]
MIXED = [
    "明天 review the PR 然后 deploy", "张三 10:32", "周五 3pm 和 Alex 开 design review",
    "记得 update the roadmap 文档", "下午 2:30 interview with Kevin", "把 release notes 发到群里",
    "今晚 8pm 前提交 code review", "Lily 说 deadline 是 Dec 28",
]
NAMES = ["Alex", "Sarah", "Kevin", "Lily", "Tom", "Design team"]


class Canvas(generate.Canvas):
    """generate.py's canvas, drawing in a face of its own; text with Chinese in it falls back to
    Noto Sans CJK, as a desktop's font fallback does."""

    @staticmethod
    def face_for(text, face):
        return CJK if any(ord(ch) > 0x2E80 for ch in text) else face

    def text(self, xy, text, face, size, fill, record=True):
        return super().text(xy, text, size, fill, record=record, face=self.face_for(text, face))

    def measure(self, text, face, size):
        w, h = super().measure(text, size, face=self.face_for(text, face))
        return int(w), int(h)  # in pixels: this canvas is never scaled


def phrase(rng):
    return rng.choice(MIXED) if rng.random() < 0.3 else rng.choice(ENGLISH)


def chat(rng, face, size, dark):
    width = max(520, size * 30)
    c = Canvas(width, size * 42, (17, 17, 17) if dark else (237, 237, 237))
    fg = (235, 235, 235) if dark else (20, 20, 20)
    y = 20
    while y < size * 42 - size * 4:
        mine = rng.random() < 0.5
        p = phrase(rng)
        tw, th = c.measure(p, face, size)
        if tw > width - 120:
            continue
        x = width - 40 - tw - 24 if mine else 40
        c.draw.rounded_rectangle([x, y, x + tw + 24, y + th + size], radius=6,
                                 fill=((38, 120, 60) if mine else (44, 44, 46)) if dark else ((149, 236, 105) if mine else (255, 255, 255)))
        c.text((x + 12, y + size // 3), p, face, size, fg)
        y += th + size * 2
    return c


def agenda(rng, face, size, dark):
    width = max(560, size * 32)
    c = Canvas(width, size * 36, (28, 28, 30) if dark else (255, 255, 255))
    fg = (235, 235, 235) if dark else (25, 25, 25)
    y = 16
    days = ["Mon", "Tue", "Wed", "Thu", "Fri"]
    while y < size * 36 - size * 3:
        line = "%s %d:%02d  %s" % (rng.choice(days), rng.randint(8, 18), rng.choice([0, 15, 30, 45]), rng.choice(ENGLISH))
        tw, th = c.measure(line, face, size)
        if tw > width - 40:
            continue
        c.text((20, y), line, face, size, fg)
        y += int(size * 2.1)
    return c


def review(rng, face, size, dark):
    width = max(600, size * 34)
    c = Canvas(width, size * 34, (13, 17, 23) if dark else (246, 248, 250))
    fg = (201, 209, 217) if dark else (36, 41, 47)
    y = 16
    while y < size * 34 - size * 4:
        who = "%s commented on #%d" % (rng.choice(NAMES[:5]), rng.randint(100, 999))
        c.text((20, y), who, face, max(13, size - 2), (110, 118, 129))
        y += int(size * 1.6)
        line = rng.choice(ENGLISH)
        tw, _ = c.measure(line, face, size)
        if tw < width - 40:
            c.text((20, y), line, face, size, fg)
        y += int(size * 2.2)
    return c


def terminal(rng, size):
    width = max(640, size * 40)
    c = Canvas(width, size * 34, (12, 12, 12))
    y = 14
    while y < size * 34 - size * 3:
        line = ("> " if rng.random() < 0.3 else "") + rng.choice(ENGLISH)
        tw, _ = c.measure(line, MONO, size)
        if tw > width - 30:
            continue
        c.text((14, y), line, MONO, size, (200, 200, 200) if not line.startswith(">") else (120, 220, 120))
        y += int(size * 1.9)
    return c


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    os.makedirs(out, exist_ok=True)
    rng = random.Random(int(os.environ.get("SEED", "20261222")))
    sizes = [13, 14, 15, 16, 18, 20, 22, 26, 32]
    truth = []
    for i in range(count):
        size = sizes[i % len(sizes)]
        face = FONTS[(i // len(sizes)) % len(FONTS)]
        dark = (i // 2) % 2 == 1
        kind = i % 4
        c = [chat, agenda, review][kind](rng, face, size, dark) if kind < 3 else terminal(rng, size)
        name = "en-%02d.png" % i
        c.image.save(os.path.join(out, name))
        truth.append({"file": name, "size": size, "lines": c.lines})
    with open(os.path.join(out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
