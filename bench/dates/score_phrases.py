#!/usr/bin/env python3
"""Per-kind accuracy of the date parser on phrases.txt (and of chrono-node on the same lines).

    score_phrases.py --cli build/cli/tavrix-cli [--chrono DIR] [--failures]

An answer is right when it names the expected minute (a phrase with a time of day) or the expected
day without a time (a phrase naming only a day), or nothing for a phrase without a date. chrono-node
runs from DIR (a folder with node_modules/chrono-node): Chinese first, then English, as
compare_chrono.sh does; it is scored twice, as it answers and with its noon default for a day without
a time read as ours (09:00, no time).
"""
import argparse
import collections
import datetime
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NOW = "2025-03-05T10:00:00+08:00"
ZONE = datetime.timezone(datetime.timedelta(hours=8))
DEFAULT_HOUR = 9


def load(path):
    cases, kind = [], None
    for raw in open(path, encoding="utf-8"):
        line = raw.rstrip("\n")
        if line.startswith("## "):
            kind = line[3:].strip()
        elif line and not line.startswith("#"):
            expected, text = line.split(" | ", 1)
            cases.append((kind, expected.strip(), text))
    return cases


def local(iso):
    return datetime.datetime.fromisoformat(iso).astimezone(ZONE)


def right(expected, date, has_time):
    """date: an aware datetime or None."""
    if expected == "-":
        return date is None
    if date is None:
        return False
    if len(expected) == 10:  # a day only
        return date.strftime("%Y-%m-%d") == expected and not has_time
    return has_time and date.strftime("%Y-%m-%d %H:%M") == expected


def ours(cli, cases):
    lines = "".join(json.dumps({"text": t}, ensure_ascii=False) + "\n" for _, _, t in cases)
    out = subprocess.run([cli, "date", "--jsonl", "--now", NOW, "--tz", "Asia/Shanghai"], input=lines,
                         capture_output=True, text=True, check=True).stdout.splitlines()
    answers = []
    for row in out:
        r = json.loads(row)
        answers.append((local(r["date"]) if r["date"] else None, r["hasTime"], r["matched"]))
    return answers


CHRONO_JS = r"""
const chrono = require('chrono-node');
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(Boolean).map(JSON.parse);
const ref = new Date('2025-03-05T10:00:00+08:00');
for (const text of lines) {
    const r = chrono.zh.hans.parse(text, ref)[0] || chrono.en.parse(text, ref)[0];
    console.log(JSON.stringify(r ? {date: r.start.date().toISOString(), hourCertain: r.start.isCertain('hour'),
                                    text: r.text} : {date: null}));
}
"""


def chrono(folder, cases):
    lines = "".join(json.dumps(t, ensure_ascii=False) + "\n" for _, _, t in cases)
    # chrono reads clock times in the process's zone.
    env = dict(os.environ, TZ="Asia/Shanghai")
    out = subprocess.run(["node", "-e", CHRONO_JS], cwd=folder, input=lines, capture_output=True, text=True,
                         check=True, env=env).stdout.splitlines()
    raw, ourDefault = [], []
    for row in out:
        r = json.loads(row)
        if not r["date"]:
            raw.append((None, False, None))
            ourDefault.append((None, False, None))
            continue
        d = local(r["date"].replace("Z", "+00:00"))
        # As it answers: a day without a time is that day at chrono's noon, which is a time.
        raw.append((d, True, r["text"]) if r["hourCertain"] or d.hour != DEFAULT_HOUR else (d, False, r["text"]))
        # Its noon default read as ours: no time named means a day only.
        ourDefault.append((d, r["hourCertain"], r["text"]))
    return raw, ourDefault


def report(name, cases, answers, failures):
    per = collections.OrderedDict()
    wrong = []
    for (kind, expected, text), (date, has_time, matched) in zip(cases, answers):
        ok = right(expected, date, has_time)
        good, total = per.get(kind, (0, 0))
        per[kind] = (good + ok, total + 1)
        if not ok:
            got = "-" if date is None else date.strftime("%Y-%m-%d %H:%M") + ("" if has_time else " (day)")
            wrong.append(f"  [{kind}] {text}  expected {expected}, got {got}" + (f"  «{matched}»" if matched else ""))
    good = sum(g for g, _ in per.values())
    print(f"{name}: {good}/{len(cases)} = {100.0 * good / len(cases):.1f} %")
    for kind, (g, t) in per.items():
        print(f"  {kind:14s} {g:4d}/{t:<4d} {100.0 * g / t:5.1f} %")
    if failures:
        print("\n".join(wrong))
    return good


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", required=True)
    ap.add_argument("--chrono", help="folder with node_modules/chrono-node")
    ap.add_argument("--phrases", default=os.path.join(HERE, "phrases.txt"))
    ap.add_argument("--failures", action="store_true")
    a = ap.parse_args()
    cases = load(a.phrases)
    report("tavrix extractDate", cases, ours(a.cli, cases), a.failures)
    if a.chrono:
        raw, ourDefault = chrono(a.chrono, cases)
        report("chrono-node (zh.hans, then en)", cases, raw, a.failures)
        report("chrono-node, its noon default read as a day without a time", cases, ourDefault, False)


if __name__ == "__main__":
    sys.exit(main())
