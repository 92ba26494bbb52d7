#!/usr/bin/env python3
"""The offline extraction on chats.txt: reminders found with the right minute, spurious drafts and
titles equal to what a careful reader writes.

    score_chats.py --cli build/cli/tavrix-cli [--verbose]

Each expected reminder is paired with the draft whose title shares the most characters with it
(each draft pairs once); a pair counts for the minute when the due dates are equal (the day alone
for a day without a time, none for none), and for the title when the titles are equal. A draft left
unpaired is spurious.
"""
import argparse
import datetime
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
NOW = "2025-03-05T10:00:00+08:00"
ZONE = datetime.timezone(datetime.timedelta(hours=8))


def load(path):
    chats, cur, part = [], None, None
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if line.startswith("#") and cur is None:
            continue
        if line.startswith("=== "):
            cur = {"name": line[4:].strip(), "lines": [], "expected": []}
            chats.append(cur)
            part = "lines"
        elif line.startswith("--- expected"):
            part = "expected"
        elif cur is not None and line.strip():
            if part == "lines":
                cur["lines"].append(line)
            else:
                due, title = line.split(" | ", 1)
                cur["expected"].append((due.strip(), title.strip()))
    return chats


def due_of(draft):
    if not draft["dueDate"]:
        return "-"
    d = datetime.datetime.fromisoformat(draft["dueDate"]).astimezone(ZONE)
    return d.strftime("%Y-%m-%d %H:%M") if draft["hasTime"] else d.strftime("%Y-%m-%d")


def overlap(a, b):
    sa, sb = set(a.lower()), set(b.lower())
    return len(sa & sb) / max(1, len(sa | sb))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--chats", default=os.path.join(HERE, "chats.txt"))
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()
    total = minutes = titles = spurious = drafts_n = 0
    for chat in load(a.chats):
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
            f.write("\n".join(chat["lines"]) + "\n")
            path = f.name
        try:
            out = subprocess.run([a.cli, "extract", path, "--now", NOW, "--tz", "Asia/Shanghai"],
                                 capture_output=True, text=True, check=True).stdout
        finally:
            os.unlink(path)
        drafts = json.loads(out)
        drafts_n += len(drafts)
        free = list(range(len(drafts)))
        lines = []
        for due, title in chat["expected"]:
            total += 1
            best = max(free, key=lambda i: (overlap(drafts[i]["title"], title), due_of(drafts[i]) == due),
                       default=None)
            if best is not None and overlap(drafts[best]["title"], title) < 0.2:
                best = None
            if best is None:
                lines.append(f"  missing  {due} | {title}")
                continue
            free.remove(best)
            d = drafts[best]
            ok_minute = due_of(d) == due
            ok_title = d["title"] == title
            minutes += ok_minute
            titles += ok_title
            mark = ("ok " if ok_minute else "DUE") + ("" if ok_title else " TITLE")
            lines.append(f"  {mark:9s} {due} | {title}   <- {due_of(d)} | {d['title']}")
        for i in free:
            spurious += 1
            lines.append(f"  spurious {due_of(drafts[i])} | {drafts[i]['title']}")
        if a.verbose:
            print(f"{chat['name']}:")
            print("\n".join(lines))
    print(f"chats: expected reminders {total}, drafts {drafts_n}")
    print(f"  right minute  {minutes}/{total}")
    print(f"  titles equal  {titles}/{total}")
    print(f"  spurious      {spurious}/{drafts_n}")


if __name__ == "__main__":
    main()
