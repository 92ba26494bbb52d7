#!/usr/bin/python3
"""Renders synthetic screenshots with known text for the recognition benchmark.

    generate.py OUTPUT_DIR [COUNT]

Chat layouts (status bar, speaker names, left and right bubbles in different colours,
timestamps), dark mode, to-do lists, calendars, small fonts and 2x scale, Chinese mixed with
English and clock times. Writes PNG files and truth.json: for every image its lines (text and
pixel box), and the full text in reading order.
"""
import json
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FONT_INDEX = 2  # Noto Sans CJK SC
BOLD = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"

PHRASES = [
    "明天下午3点开项目评审会", "记得周五之前提交季度报告", "好的，我晚上8点给你打电话",
    "下周一上午10:30在三楼会议室", "别忘了带上合同原件", "周三 15:30 牙医预约",
    "今晚记得交水电费", "收到，马上处理", "PPT 我已经发到你邮箱了", "Deadline 是 12月28日",
    "会议改到下午4点", "请在本周内完成 code review", "明早9点出发去机场", "帮我买两盒牛奶",
    "3天后提醒我续费 iCloud", "周末一起去看电影吗？", "OK，没问题", "这个需求下个迭代再做",
    "后天中午12点午餐会", "记得给妈妈打电话", "Sprint planning 周二 14:00", "报销单已经提交了",
    "下午两点半面试候选人", "把设计稿发给 Lily", "每周五下午例会", "明天记得带伞",
    "月底前完成年度总结", "发票抬头写公司全称", "快递放在前台了", "晚上7点健身房见",
    "周四交房租 3200 元", "飞机 CA1234 明天 08:15 起飞", "请假申请已批准", "今天的 standup 取消",
]
NAMES = ["张伟", "李娜", "王芳", "刘洋", "陈静", "Alex", "产品群", "项目组"]
TIMES = ["09:12", "10:45", "昨天 18:30", "星期二 21:05", "11:20", "下午 3:15"]


def font(size, bold=False):
    return ImageFont.truetype(BOLD if bold else FONT, size, index=FONT_INDEX)


class Canvas:
    def __init__(self, width, height, background, scale=1):
        self.scale = scale
        self.image = Image.new("RGB", (int(width * scale), int(height * scale)), background)
        self.draw = ImageDraw.Draw(self.image)
        self.lines = []

    def font(self, size, bold=False, face=None):
        """The face (path, index) when given, else Noto Sans CJK SC; at the canvas's scale."""
        if face is None:
            return font(int(size * self.scale), bold)
        return ImageFont.truetype(face[0], int(size * self.scale), index=face[1])

    def text(self, xy, text, size, fill, bold=False, record=True, face=None):
        s = self.scale
        f = self.font(size, bold, face)
        x, y = xy[0] * s, xy[1] * s
        self.draw.text((x, y), text, font=f, fill=fill)
        box = self.draw.textbbox((x, y), text, font=f)
        if record:
            self.lines.append({"text": text, "box": [box[0], box[1], box[2] - box[0], box[3] - box[1]]})
        return box

    def measure(self, text, size, bold=False, face=None):
        f = self.font(size, bold, face)
        b = self.draw.textbbox((0, 0), text, font=f)
        return (b[2] - b[0]) / self.scale, (b[3] - b[1]) / self.scale

    def rect(self, box, fill, radius=0):
        s = self.scale
        self.draw.rounded_rectangle([box[0] * s, box[1] * s, box[2] * s, box[3] * s], radius=radius * s, fill=fill)


def status_bar(c, width, fg):
    c.text((24, 10), "9:41", 15, fg, bold=True)
    c.text((width - 80, 10), "5G 87%", 13, fg)


def chat(rng, dark=False, size=16, scale=1, width=420):
    bg = (17, 17, 17) if dark else (237, 237, 237)
    fg = (230, 230, 230) if dark else (20, 20, 20)
    left = (44, 44, 46) if dark else (255, 255, 255)
    right = (38, 120, 60) if dark else (149, 236, 105)
    height = 820
    c = Canvas(width, height, bg, scale)
    status_bar(c, width, fg)
    c.text((width / 2 - 30, 44), rng.choice(NAMES), 17, fg, bold=True)
    y = 96
    while y < height - 90:
        if rng.random() < 0.25:
            t = rng.choice(TIMES)
            w, _ = c.measure(t, 12)
            c.text((width / 2 - w / 2, y), t, 12, (140, 140, 140))
            y += 30
        mine = rng.random() < 0.5
        phrase = rng.choice(PHRASES)
        tw, th = c.measure(phrase, size)
        if not mine and rng.random() < 0.4:
            c.text((64, y), rng.choice(NAMES), 12, (150, 150, 150))
            y += 20
        bx = width - 60 - tw - 24 if mine else 60
        c.rect((bx, y, bx + tw + 24, y + th + 22), right if mine else left, radius=6)
        text_fill = (240, 240, 240) if dark else (20, 20, 20)
        c.text((bx + 12, y + 8), phrase, size, text_fill)
        c.rect((width - 48 if mine else 12, y, (width - 12) if mine else 48, y + 36), (120, 140, 200), radius=4)
        y += th + 40
    return c


def todo(rng, dark=False, size=17, scale=1):
    width, height = 480, 760
    bg = (28, 28, 30) if dark else (255, 255, 255)
    fg = (235, 235, 235) if dark else (25, 25, 25)
    c = Canvas(width, height, bg, scale)
    status_bar(c, width, fg)
    c.text((24, 50), "今天的待办", 26, fg, bold=True)
    y = 110
    for phrase in rng.sample(PHRASES, 9):
        c.draw.ellipse([24 * scale, (y + 2) * scale, 44 * scale, (y + 22) * scale], outline=(120, 120, 120), width=max(1, scale * 2))
        c.text((58, y), phrase, size, fg)
        y += 36
        if rng.random() < 0.5:
            c.text((58, y - 6), rng.choice(TIMES), 12, (255, 59, 48))
            y += 22
        y += 14
    return c


def calendar(rng, scale=1):
    width, height = 700, 520
    c = Canvas(width, height, (255, 255, 255), scale)
    c.text((24, 16), "2026年12月", 24, (20, 20, 20), bold=True)
    days = ["周一", "周二", "周三", "周四", "周五", "周六", "周日"]
    cw = (width - 40) / 7
    for i, d in enumerate(days):
        c.text((20 + i * cw + 8, 64), d, 14, (100, 100, 100))
    day = 1
    for row in range(5):
        for col in range(7):
            if day > 31:
                break
            x, y = 20 + col * cw, 96 + row * 82
            c.text((x + 8, y), str(day), 15, (30, 30, 30))
            if rng.random() < 0.3:
                event = rng.choice(["周会", "复盘", "面试", "出差", "生日", "Demo", "体检"])
                c.rect((x + 4, y + 26, x + cw - 6, y + 50), (220, 235, 255), radius=3)
                c.text((x + 8, y + 28), event, 13, (20, 70, 160))
            day += 1
    return c


def desktop(rng, dark=False):
    """A 1920x1080 desktop chat window: contact list on the left, conversation on the right."""
    width, height = 1920, 1080
    bg = (30, 30, 30) if dark else (245, 245, 245)
    fg = (230, 230, 230) if dark else (25, 25, 25)
    c = Canvas(width, height, bg)
    c.rect((0, 0, 320, height), (40, 40, 40) if dark else (232, 232, 232))
    y = 30
    for name in NAMES:
        c.text((72, y), name, 16, fg, bold=True)
        c.text((72, y + 26), rng.choice(PHRASES)[:10], 13, (140, 140, 140))
        y += 84
    c.text((360, 24), rng.choice(NAMES), 20, fg, bold=True)
    y = 90
    while y < height - 120:
        mine = rng.random() < 0.5
        phrase = rng.choice(PHRASES)
        if rng.random() < 0.5:
            phrase += "，" + rng.choice(PHRASES)
        tw, th = c.measure(phrase, 15)
        bx = width - 80 - tw - 28 if mine else 380
        c.rect((bx, y, bx + tw + 28, y + th + 24), ((38, 120, 60) if dark else (149, 236, 105)) if mine else ((50, 50, 52) if dark else (255, 255, 255)), radius=6)
        c.text((bx + 14, y + 9), phrase, 15, fg)
        y += th + 44
    return c


def notes(rng, size=14, scale=1):
    width, height = 760, 480
    c = Canvas(width, height, (250, 248, 240), scale)
    c.text((30, 20), "会议纪要 Weekly Sync", 22, (20, 20, 20), bold=True)
    y = 70
    for phrase in rng.sample(PHRASES, 10):
        c.text((36, y), "• " + phrase, size, (40, 40, 40))
        y += int(size * 2.2)
    return c


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 36
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20261221)
    makers = [
        lambda: chat(rng),
        lambda: chat(rng, dark=True),
        lambda: chat(rng, size=13),
        lambda: chat(rng, scale=2),
        lambda: todo(rng),
        lambda: todo(rng, dark=True),
        lambda: calendar(rng),
        lambda: notes(rng, size=12),
        lambda: notes(rng, size=14, scale=2),
        lambda: chat(rng, dark=True, size=14, scale=2),
        lambda: todo(rng, size=14),
        lambda: desktop(rng),
        lambda: desktop(rng, dark=True),
    ]
    truth = []
    for i in range(count):
        c = makers[i % len(makers)]()
        name = "shot-%02d.png" % i
        c.image.save(os.path.join(out, name))
        truth.append({"file": name, "width": c.image.width, "height": c.image.height, "lines": c.lines})
    with open(os.path.join(out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
