#!/usr/bin/python3
"""Renders the wide recognition set: screenshots made in many ways, in two halves.

    generate_wide.py OUTPUT_DIR fit|check [COUNT]

The halves differ in their seed and in their faces, so that a rule fitted on one half is checked
on screenshots it has never seen in any of its faces:

    fit    Noto Sans CJK SC Regular, WenQuanYi Micro Hei, DejaVu Sans, DejaVu Sans Mono
    check  Noto Sans CJK SC Medium, Liberation Sans, Liberation Mono

Each screenshot draws its own mix of: sizes 11-32 px at device scales 1x, 1.25x, 1.5x and 2x,
greyscale or subpixel-like (per colour channel) anti-aliasing, JPEG re-encoding at quality 60-90,
tight letter spacing in chat bubbles, bold, light text on dark and dark text on coloured bubbles,
numbered and bulleted lines ("2. 13:30 Call with the vendor"), English next to CJK and digits.
Layouts: phone chats, to-do lists, an assistant's plan, a calendar agenda and 1920x1080 desktop
chats. Writes the images and truth.json (per image its file, size, attributes and lines, each
line with its text and pixel box).
"""
import json
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

NOTO = "/usr/share/fonts/opentype/noto/NotoSansCJK-%s.ttc"
NOTO_SC = 2  # the Simplified Chinese face of the collection
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
LIBERATION = "/usr/share/fonts/truetype/liberation2/"
WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

# Per half: the CJK faces (which draw Latin too), the Latin faces (CJK falls back to the half's
# first CJK face, as a desktop's font fallback does) and the bold of each.
HALVES = {
    "fit": {
        "seed": 310_1,
        "cjk": [((NOTO % "Regular", NOTO_SC), (NOTO % "Bold", NOTO_SC)), ((WQY, 0), None)],
        "latin": [((DEJAVU + "DejaVuSans.ttf", 0), (DEJAVU + "DejaVuSans-Bold.ttf", 0)),
                  ((DEJAVU + "DejaVuSansMono.ttf", 0), (DEJAVU + "DejaVuSansMono-Bold.ttf", 0))],
    },
    "check": {
        "seed": 791_9,
        "cjk": [((NOTO % "Medium", NOTO_SC), (NOTO % "Black", NOTO_SC))],
        "latin": [((LIBERATION + "LiberationSans-Regular.ttf", 0), (LIBERATION + "LiberationSans-Bold.ttf", 0)),
                  ((LIBERATION + "LiberationMono-Regular.ttf", 0), (LIBERATION + "LiberationMono-Bold.ttf", 0))],
    },
}

CJK_PHRASES = [
    "明天下午3点开项目评审会", "记得周五之前提交季度报告", "好的，我晚上8点给你打电话",
    "下周一上午10:30在三楼会议室", "别忘了带上合同原件", "周三 15:30 牙医预约", "今晚记得交水电费",
    "收到，马上处理", "会议改到下午4点", "明早9点出发去机场", "帮我买两盒牛奶", "周末一起去看电影吗？",
    "这个需求下个迭代再做", "后天中午12点午餐会", "记得给妈妈打电话", "报销单已经提交了",
    "下午两点半面试候选人", "每周五下午例会", "明天记得带伞", "月底前完成年度总结", "快递放在前台了",
    "晚上7点健身房见", "周四交房租 3200 元", "请假申请已批准", "家长会改到周六上午",
]
TASKS = [
    "Call with the vendor", "Review the budget draft", "Email Tom about the contract", "Lunch with Sarah",
    "Pick up the kids from school", "Pay the electricity bill", "Book a table for 4", "Gym with Mike",
    "Prepare slides for the Q3 review", "Submit the expense report", "Renew my passport", "Water the plants",
    "Fix the login bug in v2.1", "Send invoice 4821 to accounting", "Check in for flight MU5137",
    "Dentist appointment", "Standup with the design team", "Write the weekly update", "Buy milk and eggs",
    "Fill in the tax form", "Call the bank about the card", "Finish the first draft", "Ship the iOS build",
    "Follow up with Lily on the quote", "Pick up the dry cleaning", "Interview with Kevin", "Walk the dog",
    "Reply to all open emails", "Meet Anna at the cafe", "Upload the final files", "Sign the lease",
]
SENTENCES = [
    "Here is your plan for tomorrow", "Let me know if this works for you", "I will fill it in tonight",
    "Can you send me the slides by 5 pm?", "The client call moved to 3:30 pm", "Sure, I can do that",
    "It is still on for Friday", "Please review the PR before Friday", "Looks good to me, merging now",
    "We should fix the flaky test first", "I think it is fine", "Do not forget the keys",
    "Meeting at 5pm tomorrow with the team", "Remember to renew the domain next week", "Thanks, that helps a lot",
    "I left it in the office", "Will it fit in the car?", "Tell them we are running late",
]
MIXED = [
    "明天 {task}", "周五 {time} {task}", "记得 {task}", "{task} 周三前", "下午{h}点 {task}",
    "和 {name} 确认 deadline 是 {d} 号", "今晚 {time} 前提交 code review", "把 release notes 发到群里",
    "{name} 说 {sentence}", "{d}月{d2}日 {task}", "第{n}项：{task}",
]
NAMES = ["Alex", "Sarah", "Kevin", "Lily", "Tom", "Anna", "Mike", "张伟", "李娜", "王芳", "产品群", "项目组"]
DAYS_EN = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
DAYS_ZH = ["周一", "周二", "周三", "周四", "周五", "周六", "周日"]
BULLETS = ["• ", "- ", "· ", "* "]
SCALES = [1, 1.25, 1.5, 2]


def is_cjk(ch):
    return ord(ch) >= 0x2E80


class Style:
    """How one screenshot draws text: faces, scale, anti-aliasing."""

    def __init__(self, rng, half):
        cfg = HALVES[half]
        self.cjk, self.cjk_bold = rng.choice(cfg["cjk"])
        latin = rng.choice(cfg["latin"] + [(self.cjk, self.cjk_bold)])
        self.latin, self.latin_bold = latin
        self.scale = rng.choice(SCALES)
        self.subpixel = rng.random() < 0.4
        self.cache = {}

    def font(self, face, px):
        key = (face, px)
        if key not in self.cache:
            self.cache[key] = ImageFont.truetype(face[0], px, index=face[1])
        return self.cache[key]

    def face(self, cjk, bold):
        """The face of a run of CJK or other text, and whether its bold is faked by a stroke."""
        regular, heavy = (self.cjk, self.cjk_bold) if cjk else (self.latin, self.latin_bold)
        if bold and heavy:
            return heavy, False
        return regular, bold




class Canvas:
    def __init__(self, style, width, height, background):
        self.style = style
        self.s = style.scale
        self.image = Image.new("RGB", (round(width * self.s), round(height * self.s)), background)
        self.draw = ImageDraw.Draw(self.image)
        self.lines = []

    def runs(self, text):
        out = []
        for ch in text:
            kind = is_cjk(ch)
            if out and out[-1][0] == kind:
                out[-1][1] += ch
            else:
                out.append([kind, ch])
        return out

    def measure(self, text, size, bold=False, tracking=0.0):
        """Width and height in canvas units."""
        px = max(6, round(size * self.s))
        width = 0.0
        for kind, run in self.runs(text):
            f = self.style.font(self.style.face(kind, bold)[0], px)
            width += f.getlength(run) + tracking * px * len(run)
        ascent, descent = self.style.font(self.style.face(False, bold)[0], px).getmetrics()
        return width / self.s, (ascent + descent) / self.s

    def text(self, xy, text, size, fill, bold=False, tracking=0.0, record=True):
        """Draws text at xy (canvas units); tracking is extra space per character in ems."""
        px = max(6, round(size * self.s))
        x, y = xy[0] * self.s, xy[1] * self.s
        ascent = self.style.font(self.style.face(False, bold)[0], px).getmetrics()[0]
        pieces = []  # (x, text, font, faked bold)
        for kind, run in self.runs(text):
            face, fake_bold = self.style.face(kind, bold)
            f = self.style.font(face, px)
            if tracking:
                for ch in run:
                    pieces.append((x, ch, f, fake_bold))
                    x += f.getlength(ch) + tracking * px
            else:
                pieces.append((x, run, f, fake_bold))
                x += f.getlength(run)
        boxes = []
        for px0, piece, f, fake_bold in pieces:
            stroke = max(1, px // 24) if fake_bold else 0
            # Baselines aligned across faces.
            top = y + ascent - f.getmetrics()[0]
            if self.style.subpixel:
                b = self.subpixel_text((px0, top), piece, f, fill, stroke)
            else:
                self.draw.text((px0, top), piece, font=f, fill=fill, stroke_width=stroke, stroke_fill=fill)
                b = self.draw.textbbox((px0, top), piece, font=f, stroke_width=stroke)
            if b and b[2] > b[0]:
                boxes.append(b)
        if record and boxes and text.strip():
            x0 = min(b[0] for b in boxes)
            y0 = min(b[1] for b in boxes)
            x1 = max(b[2] for b in boxes)
            y1 = max(b[3] for b in boxes)
            self.lines.append({"text": text.strip(), "box": [round(x0), round(y0), round(x1 - x0), round(y1 - y0)]})

    def subpixel_text(self, xy, text, f, fill, stroke):
        """Text drawn at three times the width and spread over the colour channels of each pixel
        with a light filter, as LCD anti-aliasing does."""
        big = ImageFont.truetype(f.path, f.size * 3, index=f.index)
        left, top, right, bottom = big.getbbox(text, stroke_width=stroke * 3)
        w, h = right - left + 6, bottom - top + 6
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).text((3 - left, 3 - top), text, font=big, fill=255, stroke_width=stroke * 3,
                                  stroke_fill=255)
        a = np.asarray(mask, dtype=np.float32) / 255.0
        # Rows: three rows into one; columns: a 5-tap filter, then one column per channel.
        h3 = a.shape[0] // 3 * 3
        a = a[:h3].reshape(h3 // 3, 3, a.shape[1]).mean(axis=1)
        kernel = np.array([1, 2, 3, 2, 1], dtype=np.float32) / 9.0
        a = np.apply_along_axis(lambda r: np.convolve(r, kernel, mode="same"), 1, a)
        w3 = a.shape[1] // 3 * 3
        a = a[:, :w3].reshape(a.shape[0], w3 // 3, 3)
        ox = round(xy[0] + (left - 3) / 3)
        oy = round(xy[1] + (top - 3) / 3)
        H, W = self.image.height, self.image.width
        x0, y0 = max(0, ox), max(0, oy)
        x1, y1 = min(W, ox + a.shape[1]), min(H, oy + a.shape[0])
        if x1 <= x0 or y1 <= y0:
            return None
        region = np.asarray(self.image.crop((x0, y0, x1, y1)), dtype=np.float32)
        cover = a[y0 - oy:y1 - oy, x0 - ox:x1 - ox]
        colour = np.array(fill, dtype=np.float32)
        out = region * (1 - cover) + colour * cover
        self.image.paste(Image.fromarray(out.clip(0, 255).astype(np.uint8)), (x0, y0))
        ink = np.argwhere(cover.max(axis=2) > 0.15)
        if ink.size == 0:
            return None
        return (int(x0 + ink[:, 1].min()), int(y0 + ink[:, 0].min()), int(x0 + ink[:, 1].max() + 1),
                int(y0 + ink[:, 0].max() + 1))

    def rect(self, box, fill, radius=0):
        s = self.s
        self.draw.rounded_rectangle([box[0] * s, box[1] * s, box[2] * s, box[3] * s], radius=radius * s, fill=fill)


def clock(rng):
    return "%d:%02d" % (rng.randint(7, 21), rng.choice([0, 5, 15, 20, 30, 45]))


def english_line(rng):
    r = rng.random()
    if r < 0.45:
        return rng.choice(TASKS)
    if r < 0.75:
        return rng.choice(SENTENCES)
    return "%s %s %s" % (rng.choice(DAYS_EN), clock(rng), rng.choice(TASKS))


def mixed_line(rng):
    template = rng.choice(MIXED)
    return template.format(task=rng.choice(TASKS), time=clock(rng), h=rng.randint(1, 6), name=rng.choice(NAMES),
                           d=rng.randint(1, 28), d2=rng.randint(1, 28), n=rng.randint(1, 9),
                           sentence=rng.choice(SENTENCES))


def any_line(rng):
    r = rng.random()
    if r < 0.4:
        return english_line(rng)
    if r < 0.7:
        return mixed_line(rng)
    return rng.choice(CJK_PHRASES)


def list_line(rng, i, numbered):
    body = rng.choice(TASKS) if rng.random() < 0.7 else mixed_line(rng)
    when = clock(rng) + " " if rng.random() < 0.6 else ""
    if numbered:
        mark = rng.choice(["%d. ", "%d) ", "%d、"]) % i
    else:
        mark = rng.choice(BULLETS)
    return mark + when + body


# Bubble colours: (bubble, text). Dark text on colours and light text on dark or saturated ones.
LIGHT_BUBBLES = [((255, 255, 255), (20, 20, 20)), ((149, 236, 105), (17, 17, 17)), ((255, 236, 153), (40, 30, 10)),
                 ((212, 229, 255), (10, 30, 70)), ((255, 214, 224), (60, 20, 30)), ((10, 132, 255), (255, 255, 255)),
                 ((233, 233, 235), (0, 0, 0)), ((52, 199, 89), (255, 255, 255))]
DARK_BUBBLES = [((44, 44, 46), (235, 235, 235)), ((38, 120, 60), (240, 240, 240)), ((10, 132, 255), (255, 255, 255)),
                ((88, 86, 214), (250, 250, 250)), ((58, 58, 60), (200, 200, 200))]


def fits(c, text, size, width, bold=False, tracking=0.0):
    return c.measure(text, size, bold, tracking)[0] <= width


def chat(rng, style, size):
    dark = rng.random() < 0.4
    width = 390 if size <= 18 else 600
    height = max(640, size * 34)
    c = Canvas(style, width, height, (17, 17, 17) if dark else rng.choice([(237, 237, 237), (255, 255, 255),
                                                                             (242, 242, 247)]))
    fg = (230, 230, 230) if dark else (20, 20, 20)
    c.text((20, 10), "9:41", 15, fg, bold=True)
    c.text((width / 2 - 30, 40), rng.choice(NAMES), 17, fg, bold=True)
    palette = DARK_BUBBLES if dark else LIGHT_BUBBLES
    mine_colour, other_colour = rng.sample(palette, 2)
    tracking = -rng.uniform(0.03, 0.07) if rng.random() < 0.5 else 0.0
    y = 80
    while y < height - size * 3:
        if rng.random() < 0.2:
            t = rng.choice(["09:12", "昨天 18:30", "星期二 21:05", "Yesterday 9:41 PM", "Today 10:02"])
            w, _ = c.measure(t, 12)
            c.text((width / 2 - w / 2, y), t, 12, (140, 140, 140))
            y += 28
        mine = rng.random() < 0.5
        line = any_line(rng)
        bold = rng.random() < 0.1
        if not fits(c, line, size, width - 110, bold, tracking):
            continue
        tw, th = c.measure(line, size, bold, tracking)
        bubble, text_colour = mine_colour if mine else other_colour
        bx = width - 50 - tw - 24 if mine else 50
        c.rect((bx, y, bx + tw + 24, y + th + size * 0.8), bubble, radius=8)
        c.text((bx + 12, y + size * 0.4), line, size, text_colour, bold=bold, tracking=tracking)
        y += th + size * 1.8
    return c


def todo(rng, style, size):
    dark = rng.random() < 0.4
    width = max(420, size * 24)
    height = max(600, size * 30)
    bg = (28, 28, 30) if dark else (255, 255, 255)
    fg = (235, 235, 235) if dark else (25, 25, 25)
    c = Canvas(style, width, height, bg)
    c.text((24, 20), rng.choice(["今天的待办", "To-do", "Today", "本周 Tasks"]), size + 8, fg, bold=True)
    numbered = rng.random() < 0.5
    y = 30 + (size + 8) * 2
    i = 1
    while y < height - size * 2.5:
        line = list_line(rng, i, numbered)
        bold = rng.random() < 0.15
        if not fits(c, line, size, width - 50, bold):
            continue
        c.text((24, y), line, size, fg, bold=bold)
        y += size * rng.uniform(1.9, 2.6)
        i += 1
    return c


def assistant(rng, style, size):
    dark = rng.random() < 0.4
    width = max(560, size * 30)
    height = max(600, size * 32)
    c = Canvas(style, width, height, (33, 33, 36) if dark else (255, 255, 255))
    fg = (225, 225, 225) if dark else (30, 30, 30)
    y = 20
    c.text((24, y), rng.choice(["Here is your plan for tomorrow:", "Here is your plan for tomorrow",
                                "明天的安排如下：", "Your schedule for Friday"]), size, fg, bold=rng.random() < 0.5)
    y += size * 2.2
    i = 1
    while y < height - size * 2.5:
        r = rng.random()
        if r < 0.55:
            line = "%d. %s %s" % (i, clock(rng), rng.choice(TASKS))
            i += 1
        elif r < 0.8:
            line = rng.choice(BULLETS) + (rng.choice(TASKS) if rng.random() < 0.6 else mixed_line(rng))
        else:
            line = rng.choice(SENTENCES + CJK_PHRASES)
        if not fits(c, line, size, width - 60):
            continue
        c.text((32, y), line, size, fg)
        y += size * 1.9
    return c


def agenda(rng, style, size):
    dark = rng.random() < 0.3
    width = max(520, size * 28)
    height = max(560, size * 30)
    c = Canvas(style, width, height, (20, 20, 22) if dark else (250, 250, 250))
    fg = (230, 230, 230) if dark else (25, 25, 25)
    colours = [(220, 235, 255), (255, 232, 214), (224, 247, 224), (240, 224, 255)]
    y = 16
    while y < height - size * 3:
        day = rng.choice(DAYS_EN + DAYS_ZH)
        line = "%s %s %s" % (day, clock(rng), rng.choice(TASKS) if rng.random() < 0.7 else rng.choice(CJK_PHRASES))
        if not fits(c, line, size, width - 60):
            continue
        if not dark and rng.random() < 0.5:
            _, th = c.measure(line, size)
            c.rect((14, y - size * 0.3, width - 14, y + th + size * 0.3), rng.choice(colours), radius=4)
            c.text((24, y), line, size, (20, 50, 110))
        else:
            c.text((24, y), line, size, fg)
        y += size * 2.2
    return c


def desktop(rng, style, size):
    """A 1920x1080 desktop chat window: contacts on the left, the conversation on the right."""
    style.scale = 1
    dark = rng.random() < 0.4
    width, height = 1920, 1080
    bg = (30, 30, 30) if dark else (245, 245, 245)
    fg = (230, 230, 230) if dark else (25, 25, 25)
    c = Canvas(style, width, height, bg)
    c.rect((0, 0, 320, height), (40, 40, 40) if dark else (232, 232, 232))
    y = 30
    for name in rng.sample(NAMES, 8):
        c.text((72, y), name, 16, fg, bold=True)
        c.text((72, y + 26), any_line(rng)[:18].strip(), 13, (140, 140, 140))
        y += 84
    c.text((360, 24), rng.choice(NAMES), 20, fg, bold=True)
    palette = DARK_BUBBLES if dark else LIGHT_BUBBLES
    mine_colour, other_colour = rng.sample(palette, 2)
    y = 90
    while y < height - 80:
        mine = rng.random() < 0.5
        line = any_line(rng)
        if rng.random() < 0.4:
            line += "，" + any_line(rng) if is_cjk(line[-1]) else ", " + english_line(rng).lower()
        tw, th = c.measure(line, size)
        bubble, text_colour = mine_colour if mine else other_colour
        bx = width - 80 - tw - 28 if mine else 380
        c.rect((bx, y, bx + tw + 28, y + th + 22), bubble, radius=6)
        c.text((bx + 14, y + 11), line, size, text_colour)
        y += th + 40
    return c


def main():
    out, half = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    os.makedirs(out, exist_ok=True)
    rng = random.Random(HALVES[half]["seed"])
    makers = [chat, todo, chat, assistant, agenda, chat, todo, assistant, chat, agenda, chat, desktop]
    truth = []
    for i in range(count):
        style = Style(rng, half)
        maker = makers[i % len(makers)]
        size = rng.randint(13, 16) if maker is desktop else rng.choice(range(11, 33))
        c = maker(rng, style, size)
        quality = rng.randint(60, 90) if rng.random() < 0.4 else None
        name = "%s-%02d.%s" % (half, i, "jpg" if quality else "png")
        if quality:
            c.image.save(os.path.join(out, name), quality=quality)
        else:
            c.image.save(os.path.join(out, name))
        truth.append({"file": name, "width": c.image.width, "height": c.image.height, "size": size,
                      "scale": style.scale, "subpixel": style.subpixel, "jpeg": quality,
                      "faces": sorted({os.path.basename(style.latin[0]), os.path.basename(style.cjk[0])}),
                      "lines": c.lines})
    with open(os.path.join(out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
