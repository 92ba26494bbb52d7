#!/usr/bin/env python3
"""Kills `tavrix-cli add` with SIGKILL at random moments of its save, many times over, on a data
directory of 10 000 reminders, and checks after each kill that nothing was torn or lost.

    /usr/bin/python3 bench/crash_loop.py [--runs 1000] [--cli build/cli/tavrix-cli] [--dir DIR]

The kill moment is drawn from the window in which the process writes, measured here first: from
a little before its temporary file appears (start-up, loading and encoding are over) to the end
of a whole add. After each kill: reminders.json parses, holds n or n + 1 reminders, and every earlier
reminder is still there unchanged. A temporary file left by a kill must be gone after the next
run that takes the writer lock. Prints the counts; exits 1 on any violation.
"""
import argparse
import json
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import uuid


def make_directory(cli, directory, count):
    os.makedirs(directory, exist_ok=True)
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    subprocess.run([cli, "add", "模板", "--data-dir", directory], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    path = os.path.join(directory, "reminders.json")
    with open(path, encoding="utf-8") as f:
        template = json.load(f)[0]
    items = []
    for i in range(count):
        item = dict(template)
        item["id"] = str(uuid.uuid4()).upper()
        item["title"] = f"第{i}件事：整理季度报告并发给团队"
        items.append(item)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(items, f, ensure_ascii=False, indent=2, sort_keys=True)
    return env


def load(path):
    with open(path, encoding="utf-8") as f:
        return {item["id"]: item for item in json.load(f)}


def temp_files(directory):
    return [n for n in os.listdir(directory) if ".tmp-" in n]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--cli", default="build/cli/tavrix-cli")
    parser.add_argument("--dir")
    parser.add_argument("--reminders", type=int, default=10000)
    args = parser.parse_args()

    directory = args.dir or os.path.join(tempfile.mkdtemp(prefix="tavrix-crash-"), "Tavrix")
    env = make_directory(args.cli, directory, args.reminders)
    path = os.path.join(directory, "reminders.json")
    add = [args.cli, "add", "崩溃测试", "--data-dir", directory]

    # The window of the write: when the temporary file first appears, and when the add ends.
    starts, ends = [], []
    for _ in range(5):
        started = time.monotonic()
        process = subprocess.Popen(add, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seen = None
        while process.poll() is None:
            if seen is None and temp_files(directory):
                seen = time.monotonic() - started
            time.sleep(0.0005)
        ends.append(time.monotonic() - started)
        if seen is not None:
            starts.append(seen)
    end = statistics.median(ends)
    write = statistics.median(starts) if starts else end * 0.8
    low, high = max(0.0, write - 0.015), end * 1.02
    print(f"window: {low * 1000:.0f}–{high * 1000:.0f} ms (the temporary file appears at {write * 1000:.0f} ms, "
          f"an add takes {end * 1000:.0f} ms)")

    before = load(path)
    counts = {"killed": 0, "landed": 0, "lost": 0, "mid-save": 0, "violations": 0}
    leftovers = []
    for run in range(args.runs):
        process = subprocess.Popen(add, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(low, high))
        if process.poll() is None:
            temps = temp_files(directory)
            process.send_signal(signal.SIGKILL)
            counts["killed"] += 1
            counts["mid-save"] += 1 if temps else 0
        process.wait()
        try:
            after = load(path)
        except (ValueError, OSError) as e:
            print(f"run {run}: reminders.json does not parse: {e}")
            counts["violations"] += 1
            break
        grown = len(after) - len(before)
        unchanged = all(after.get(key) == value for key, value in before.items())
        if grown not in (0, 1) or not unchanged:
            print(f"run {run}: {len(before)} -> {len(after)} reminders, earlier ones unchanged: {unchanged}")
            counts["violations"] += 1
        counts["landed" if grown == 1 else "lost"] += 1
        # A temporary file of an earlier kill must not outlive a run that got the lock.
        if grown == 1:
            stale = [n for n in leftovers if n in temp_files(directory)]
            if stale:
                print(f"run {run}: temporary files survived a run: {stale}")
                counts["violations"] += 1
        leftovers = temp_files(directory)
        before = after

    subprocess.run(add, env=env, stdout=subprocess.DEVNULL, check=True)
    remaining = temp_files(directory)
    if remaining:
        print(f"temporary files after a last whole run: {remaining}")
        counts["violations"] += 1
    print(f"runs {args.runs}: killed {counts['killed']} (during the save: {counts['mid-save']}), "
          f"added {counts['landed']}, not added {counts['lost']}, violations {counts['violations']}")
    return 1 if counts["violations"] else 0


if __name__ == "__main__":
    sys.exit(main())
