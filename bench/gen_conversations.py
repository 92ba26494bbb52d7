#!/usr/bin/env python3
"""Builds a synthetic home of AI conversations for bench/scan_bench.

Default size about 1.2 GB: 120 Claude Code logs of ~8 MB, 90 Codex logs of ~4 MB, 300 Antigravity
conversations, a ~300 MB ChatGPT conversations.json with 3000 conversations, 400 notes. Long tool
results with code, Chinese and English text, unicode escapes. --scale shrinks or grows everything.
"""
import argparse
import json
import os
import random

ZH = ["明天下午3点开评审会", "记得周五之前提交季度报告", "帮我把这段代码重构一下", "这个接口的返回值需要加上分页",
      "好的，我来整理一下会议纪要", "下周一上午和客户同步需求", "数据库迁移脚本已经准备好了", "请检查一下日志里的错误"]
EN = ["Refactor the parser so that it handles nested lists.", "Add a test for the empty input case.",
      "The build fails on CI because of a missing header.", "Let me look at the stack trace first.",
      "Sure, here is the updated function with error handling."]
CODE = """def handle(request):
    data = json.loads(request.body)
    for item in data.get("items", []):
        if item["qty"] <= 0:
            raise ValueError(f"bad quantity: {item}")
    return {"ok": True, "count": len(data["items"])}
"""


def sentence(rng, n=3):
    return " ".join(rng.choice(ZH + EN) for _ in range(n))


def tool_result(rng, size):
    chunk = CODE + "\n# 注释：处理订单 \u4e2d\u6587\n"
    return (chunk * (size // len(chunk) + 1))[:size]


def dump(obj, escape):
    return json.dumps(obj, ensure_ascii=escape)


def write_jsonl(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        for line in lines:
            f.write(line)
            f.write("\n")


def claude_log(rng, target):
    size = 0
    lines = []
    lines.append(dump({"type": "summary", "summary": sentence(rng, 1)}, False))
    while size < target:
        user = {"type": "user", "message": {"role": "user", "content": sentence(rng)}, "uuid": str(rng.random())}
        tool = {"type": "user", "message": {"role": "user", "content": [
            {"type": "tool_result", "tool_use_id": "t1", "content": tool_result(rng, rng.randint(2000, 20000))}]}}
        ai = {"type": "assistant", "message": {"role": "assistant", "content": [
            {"type": "text", "text": sentence(rng, 6)},
            {"type": "tool_use", "id": "t1", "name": "Bash", "input": {"command": "pytest -q"}}]}}
        for obj, esc in ((user, False), (tool, rng.random() < 0.3), (ai, False)):
            line = dump(obj, esc)
            size += len(line.encode()) + 1
            lines.append(line)
    return lines


def codex_log(rng, target):
    size = 0
    lines = []
    while size < target:
        for role in ("user", "assistant"):
            obj = {"timestamp": "2025-05-01T09:30:00Z", "type": "response_item", "payload": {
                "type": "message", "role": role, "content": [
                    {"type": "input_text" if role == "user" else "output_text",
                     "text": sentence(rng, 4) + "\n" + tool_result(rng, rng.randint(500, 8000))}]}}
            line = dump(obj, rng.random() < 0.2)
            size += len(line.encode()) + 1
            lines.append(line)
    return lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("home")
    ap.add_argument("--scale", type=float, default=1.0)
    args = ap.parse_args()
    rng = random.Random(42)
    s = args.scale
    home = args.home

    for i in range(max(1, int(120 * s))):
        write_jsonl(f"{home}/.claude/projects/proj{i % 12}/session-{i:04d}.jsonl", claude_log(rng, 8_000_000))
    for i in range(max(1, int(90 * s))):
        write_jsonl(f"{home}/.codex/sessions/2025/05/{i % 28 + 1:02d}/rollout-{i:04d}.jsonl", codex_log(rng, 4_000_000))
    for i in range(max(1, int(300 * s))):
        folder = f"{home}/.gemini/antigravity/brain/conv-{i:05d}-{rng.randrange(16**8):08x}"
        lines = []
        for k in range(rng.randint(20, 80)):
            t = "USER_INPUT" if k % 2 == 0 else "PLANNER_RESPONSE"
            content = ("<USER_REQUEST>" + sentence(rng) + "</USER_REQUEST>") if t == "USER_INPUT" else sentence(rng, 8)
            lines.append(dump({"type": t, "content": content, "created_at": f"2025-05-{k % 28 + 1:02d}T09:30:00Z"}, False))
        write_jsonl(f"{folder}/.system_generated/logs/transcript.jsonl", lines)
        with open(f"{folder}/task.md", "w", encoding="utf-8") as f:
            f.write(f"# 任务 {i}\n\n- 整理\n")

    os.makedirs(f"{home}/exports", exist_ok=True)
    with open(f"{home}/exports/conversations.json", "w", encoding="utf-8") as f:
        f.write("[")
        n = max(1, int(3000 * s))
        for c in range(n):
            mapping = {"root": {"id": "root", "message": None, "children": ["m0"]}}
            size = 0
            k = 0
            while size < 100_000:
                text = sentence(rng, 5) + ("\n" + tool_result(rng, 3000) if k % 5 == 4 else "")
                node = {"id": f"m{k}", "parent": "root", "children": [], "message": {
                    "author": {"role": "user" if k % 2 == 0 else "assistant"},
                    "create_time": 1714550000 + k * 60, "content": {"content_type": "text", "parts": [text]}}}
                mapping[f"m{k}"] = node
                size += len(text) * 2
                k += 1
            conv = {"id": f"c-{c}", "title": sentence(rng, 1), "create_time": 1714550000.5,
                    "update_time": 1714550000.5 + c, "mapping": mapping}
            if c:
                f.write(",")
            f.write(dump(conv, rng.random() < 0.5))
        f.write("]")
    for i in range(max(1, int(400 * s))):
        os.makedirs(f"{home}/notes", exist_ok=True)
        with open(f"{home}/notes/note-{i:04d}.md", "w", encoding="utf-8") as f:
            f.write(f"# 笔记 {i}\n\n" + "\n".join(sentence(rng, 4) for _ in range(20)))


if __name__ == "__main__":
    main()
