#!/usr/bin/python3
"""Groups the recognition errors of a rendered set by kind.

    errors.py DATA_DIR DUMP.json [--show KIND]

DUMP.json comes from `ocr_eval DATA_DIR ppocr --dump DUMP.json`. Each truth line is matched to
the engine's lines whose boxes overlap it; then it is dropped (no line), split (several lines), or
merged (its line covers other truth lines too), and the characters of a one-to-one match are
compared as the character error rate does (NFKC, no white space): every edit is counted under
the kind of the characters involved (punctuation, digits, CJK, Latin), with the edits at either
end of a line counted apart (a character lost at the crop's edge). Prints the counts, largest
first, and with --show the lines of one kind.
"""
import collections
import difflib
import json
import sys
import unicodedata


def norm(text):
    return "".join(c for c in unicodedata.normalize("NFKC", text) if not c.isspace())


def kind(ch):
    if not ch:
        return "none"
    if ch.isdigit():
        return "digit"
    if ord(ch) >= 0x2E80 and unicodedata.category(ch).startswith("L"):
        return "cjk"
    if ch.isalpha():
        return "latin"
    return "punct"


def overlap(a, b):
    """Shares of a's height and width that b covers."""
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    h = max(0.0, min(ay + ah, by + bh) - max(ay, by))
    w = max(0.0, min(ax + aw, bx + bw) - max(ax, bx))
    return h / max(1.0, ah), w / max(1.0, aw)


def main():
    data, dump_path = sys.argv[1], sys.argv[2]
    show = sys.argv[sys.argv.index("--show") + 1] if "--show" in sys.argv else None
    truth = json.load(open(data + "/truth.json", encoding="utf-8"))
    dump = json.load(open(dump_path, encoding="utf-8"))
    counts = collections.Counter()
    examples = collections.defaultdict(list)
    total = 0
    for shot in truth:
        got = dump[shot["file"]]["lines"]
        owners = collections.defaultdict(list)  # engine line -> truth lines it covers
        matches = []
        for t in shot["lines"]:
            hits = []
            for j, g in enumerate(got):
                vh, _ = overlap(t["box"], g["box"])
                gh, gw = overlap(g["box"], t["box"])
                if vh > 0.5 and gw > 0.05 and overlap(t["box"], g["box"])[1] > 0.05:
                    hits.append(j)
                    owners[j].append(t["text"])
            matches.append((t, hits))
        for t, hits in matches:
            expected = norm(t["text"])
            total += len(expected)
            if not hits:
                counts["dropped line (chars)"] += len(expected)
                examples["dropped"].append("%s: %s" % (shot["file"], t["text"]))
                continue
            if len(hits) > 1:
                hits = sorted(hits, key=lambda j: got[j]["box"][0])
                text = "".join(got[j]["text"] for j in hits)
                counts["split lines"] += 1
                examples["split"].append("%s: %s  <-  %s" % (shot["file"], t["text"], " | ".join(got[j]["text"] for j in hits)))
            else:
                text = got[hits[0]]["text"]
                if len(owners[hits[0]]) > 1:
                    counts["merged lines"] += 1
                    examples["merged"].append("%s: %s  <-  %s" % (shot["file"], t["text"], text))
                    continue
            actual = norm(text)
            ops = difflib.SequenceMatcher(None, expected, actual, autojunk=False).get_opcodes()
            for tag, i1, i2, j1, j2 in ops:
                if tag == "equal":
                    continue
                a, b = expected[i1:i2], actual[j1:j2]
                n = max(len(a), len(b))
                edge = (i1 == 0 and j1 == 0) or (i2 == len(expected) and j2 == len(actual))
                kinds = sorted({kind(c) for c in a + b})
                name = "%s %s%s" % (tag, "+".join(kinds), " at an end" if edge and tag != "replace" else "")
                counts[name] += n
                examples[name].append("%s: %r -> %r in %s  |  %s" % (shot["file"], a, b, t["text"], text))
            # Full-width and half-width forms, which NFKC makes one.
            if norm(t["text"]) == actual and t["text"].replace(" ", "") != text.replace(" ", ""):
                counts["width of punctuation (not in CER)"] += 1
                examples["width"].append("%s: %s  |  %s" % (shot["file"], t["text"], text))
    print("characters %d" % total)
    for name, n in counts.most_common():
        print("%6d  %s" % (n, name))
    if show:
        for name, lines in examples.items():
            if show in name:
                print("== " + name)
                for line in lines:
                    print("  " + line)


if __name__ == "__main__":
    main()
