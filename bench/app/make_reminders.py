#!/usr/bin/env python3
"""Writes a data directory of varied reminders for the app's screenshots and benchmarks.

make_reminders.py DIR COUNT [--now 2026-12-21T10:00:00+08:00] [--linked]

Chinese titles, every priority, overdue, today, upcoming and undated items, completed ones,
every repeat rule and every source kind; DIR/Tavrix/reminders.json (and settings.json with two
linked conversations when --linked is given). Deterministic for a given COUNT and --now.
"""
import argparse
import datetime as dt
import json
import os
import random
import uuid

TITLES = [
    "提交项目周报", "和设计团队评审首页改版", "给妈妈打电话", "交房租", "预约牙医复诊", "准备季度 OKR 复盘材料",
    "取快递（菜鸟驿站 3 号柜）", "续费域名 tavrix.app", "整理发票并报销", "回复 Alex 关于接口变更的邮件",
    "买牛奶和鸡蛋", "周五前完成 PR #482 的 code review", "健身房力量训练", "学习 Rust 所有权章节",
    "给猫咪驱虫", "部署 v2.3.1 到预发环境", "订下周去上海的高铁票", "整理会议纪要并同步到群里",
    "检查服务器证书到期时间", "读完《人类简史》第五章", "参加产品需求评审会", "给车做保养",
    "缴纳水电燃气费", "准备周会分享：本地 OCR 的取舍", "清理电脑下载目录", "和王经理确认合同细节",
]
NOTES = ["", "", "会议室 A302，带上笔记本", "链接在群公告里", "记得带身份证", "", "上次说的那家店", ""]
SOURCES = [
    {"kind": "manual"},
    {"kind": "screenshot", "label": "微信截图.png"},
    {"kind": "chatText", "label": "聊天记录"},
    {"kind": "aiConversation", "appName": "Claude Code", "label": "发布清单", "chatId": "claude-release"},
    {"kind": "aiConversation", "appName": "Codex", "label": "重构计划", "chatId": "codex-refactor"},
    {"kind": "screenshot"},
]
REPEATS = ["none", "none", "none", "daily", "weekly", "monthly"]


def iso(t):
    return t.astimezone(dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("count", type=int)
    ap.add_argument("--now", default=None)
    ap.add_argument("--linked", action="store_true")
    args = ap.parse_args()
    now = dt.datetime.fromisoformat(args.now) if args.now else dt.datetime.now().astimezone()
    rng = random.Random(args.count)
    items = []
    for i in range(args.count):
        kind = i % 8
        title = TITLES[i % len(TITLES)] + ("" if i < len(TITLES) else f"（{i // len(TITLES) + 1}）")
        due = None
        has_time = True
        if kind == 0:  # overdue
            due = now - dt.timedelta(hours=rng.randint(2, 70))
        elif kind in (1, 2):  # today, later
            due = now.replace(hour=rng.choice([18, 20, 21, 22]), minute=rng.choice([0, 30]), second=0, microsecond=0)
        elif kind in (3, 4):  # upcoming
            due = now + dt.timedelta(days=rng.randint(1, 40), hours=rng.randint(0, 8))
            due = due.replace(minute=0, second=0, microsecond=0)
        elif kind == 5:  # date only, tomorrow
            due = (now + dt.timedelta(days=1)).replace(hour=9, minute=0, second=0, microsecond=0)
            has_time = False
        done = kind == 7 or (i % 13 == 6)
        item = {
            "category": ["默认", "工作", "生活", "学习"][i % 4],
            "createdAt": iso(now - dt.timedelta(days=rng.randint(0, 20), minutes=rng.randint(0, 600))),
            "hasTime": has_time,
            "id": str(uuid.UUID(int=rng.getrandbits(128), version=4)).upper(),
            "isCompleted": done,
            "notes": NOTES[i % len(NOTES)],
            "priority": [0, 3, 2, 1, 0, 2, 0, 3][i % 8],
            "repeatRule": REPEATS[i % len(REPEATS)] if due else "none",
            "source": SOURCES[i % len(SOURCES)],
            "title": title,
        }
        if due:
            item["dueDate"] = iso(due)
        if done:
            item["completedAt"] = iso(now - dt.timedelta(hours=1))
        items.append(item)
    out = os.path.join(args.dir, "Tavrix")
    os.makedirs(out, mode=0o700, exist_ok=True)
    with open(os.path.join(out, "reminders.json"), "w", encoding="utf-8") as f:
        json.dump(items, f, ensure_ascii=False, indent=2, sort_keys=True)
    if args.linked:
        settings = {
            "watchedChats": [
                {"id": "claude-release", "title": "发布清单与回归测试", "appName": "Claude Code",
                 "filePath": "/nonexistent/claude.jsonl"},
                {"id": "codex-refactor", "title": "存储层重构计划", "appName": "Codex",
                 "filePath": "/nonexistent/codex.jsonl"},
            ]
        }
        with open(os.path.join(out, "settings.json"), "w", encoding="utf-8") as f:
            json.dump(settings, f, ensure_ascii=False, indent=2, sort_keys=True)


if __name__ == "__main__":
    main()
