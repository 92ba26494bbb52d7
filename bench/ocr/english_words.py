#!/usr/bin/python3
"""English word accuracy of text recognition on generate_english.py's screenshots.

    english_words.py DIR TAVRIX_CLI [--engine ppocr|tesseract] [--show]

A truth word (a run of Latin letters and digits, with : or ' inside) counts as found when the
recognised text holds it as a whole word: bounded by white space, CJK, punctuation or the ends.
Prints the share found at 13-15 px and at 16 px and above, and the milliseconds per image.
"""
import json
import re
import subprocess
import sys
import time

WORD = re.compile(r"[A-Za-z0-9]+(?:[:'][A-Za-z0-9]+)*")


def found(word, text):
    for m in re.finditer(re.escape(word), text):
        before = text[m.start() - 1] if m.start() > 0 else " "
        after = text[m.end()] if m.end() < len(text) else " "
        if not (before.isascii() and before.isalnum()) and not (after.isascii() and after.isalnum()):
            return True
    return False


def main():
    directory, cli = sys.argv[1], sys.argv[2]
    extra = []
    if "--engine" in sys.argv:
        extra = ["--engine", sys.argv[sys.argv.index("--engine") + 1]]
    show = "--show" in sys.argv
    truth = json.load(open(directory + "/truth.json", encoding="utf-8"))
    buckets = {"13-15 px": [0, 0], "16+ px": [0, 0]}
    elapsed = []
    for shot in truth:
        start = time.monotonic()
        text = subprocess.run([cli, "ocr", directory + "/" + shot["file"]] + extra, capture_output=True,
                              text=True).stdout
        elapsed.append(time.monotonic() - start)
        bucket = buckets["13-15 px" if shot["size"] <= 15 else "16+ px"]
        missed = []
        for line in shot["lines"]:
            for w in WORD.findall(line["text"]):
                bucket[1] += 1
                if found(w, text):
                    bucket[0] += 1
                else:
                    missed.append(w)
        if show and missed:
            print(shot["file"], shot["size"], "missed:", " ".join(missed[:12]))
    elapsed.sort()
    print("English word accuracy: " + ", ".join(
        "%s %.1f %% (%d words)" % (k, 100.0 * v[0] / max(1, v[1]), v[1]) for k, v in buckets.items()) +
        "; median %.0f ms per image (process included)" % (1000 * elapsed[len(elapsed) // 2]))


if __name__ == "__main__":
    main()
