#!/usr/bin/env bash
# extractDate against chrono-node (a general-purpose JavaScript date parser) on the same phrase
# set, one core each: prints phrases per second of both and the ratio.
# chrono-node is installed from npm into a scratch folder under build-bench/ (never committed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
phrases="$root/bench/data/phrases.txt"
scratch="$root/build-bench/chrono-scratch"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target parser_bench tavrix-cli >/dev/null

mkdir -p "$scratch"
if [ ! -d "$scratch/node_modules/chrono-node" ]; then
    (cd "$scratch" && npm init -y >/dev/null && npm install chrono-node@2 --no-audit --no-fund --silent)
fi

pin=()
if command -v taskset >/dev/null 2>&1; then
    pin=(taskset -c 0)
fi

ours=$("${pin[@]}" build-bench/bench/parser_bench --benchmark_filter='^BM_ExtractDate$' \
    --benchmark_format=json --benchmark_min_time=2 |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["benchmarks"][0]["items_per_second"])')

theirs=$(cd "$scratch" && "${pin[@]}" node - "$phrases" <<'JS'
const fs = require('fs');
const chrono = require('chrono-node');
const phrases = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
const ref = new Date('2025-03-05T10:00:00+08:00');
// Ours reads Chinese and English in one call; chrono needs both of its parsers for that.
const both = (p) => chrono.zh.hans.parse(p, ref).length || chrono.en.parse(p, ref).length;
function rate(fn) {
    for (let i = 0; i < 200; i++) phrases.forEach(fn); // warm up the JIT
    let n = 0;
    const start = process.hrtime.bigint();
    while (process.hrtime.bigint() - start < 2000000000n) {
        phrases.forEach(fn);
        n += phrases.length;
    }
    return n / (Number(process.hrtime.bigint() - start) / 1e9);
}
const zh = rate((p) => chrono.zh.hans.parse(p, ref));
const en = rate((p) => chrono.en.parse(p, ref));
const combined = rate(both);
console.log(`${zh} ${en} ${combined}`);
JS
)
read -r zh en combined <<<"$theirs"
python3 - "$ours" "$zh" "$en" "$combined" "$(wc -l <"$phrases")" <<'PY'
import sys
ours, zh, en, combined, n = map(float, sys.argv[1:])
print(f"phrases: {int(n)}")
print(f"tavrix extractDate:          {ours:12,.0f} phrases/s")
print(f"chrono-node zh.hans:         {zh:12,.0f} phrases/s")
print(f"chrono-node en:              {en:12,.0f} phrases/s")
print(f"chrono-node zh.hans then en: {combined:12,.0f} phrases/s")
print(f"ratio tavrix / chrono (zh.hans then en): {ours / combined:.1f}x")
print(f"ratio tavrix / chrono zh.hans alone:     {ours / zh:.1f}x")
PY

# Whole processes: `tavrix-cli date --jsonl` against a node program doing the same with chrono
# (read JSON lines, answer one JSON line each), over 100 000 varied lines, start-up included.
lines="$root/build-bench/chrono-scratch/lines.jsonl"
python3 - "$phrases" "$lines" <<'PY'
import json, random, sys
phrases = [l.strip() for l in open(sys.argv[1], encoding="utf-8") if l.strip()]
random.seed(7)
with open(sys.argv[2], "w", encoding="utf-8") as f:
    for i in range(100000):
        text = random.choice(phrases) + ("" if i % 3 else f" #{i}")
        f.write(json.dumps({"text": text}, ensure_ascii=False) + "\n")
PY
cat >"$scratch/jsonl.js" <<'JS'
const readline = require('readline');
const chrono = require('chrono-node');
const ref = new Date('2025-03-05T10:00:00+08:00');
const out = [];
readline.createInterface({input: process.stdin}).on('line', (line) => {
    const text = JSON.parse(line).text;
    const r = chrono.zh.hans.parse(text, ref)[0] || chrono.en.parse(text, ref)[0];
    out.push(JSON.stringify({date: r ? r.start.date().toISOString() : null, matched: r ? r.text : null}));
}).on('close', () => process.stdout.write(out.join('\n') + '\n'));
JS
best() { # command...: the best of three wall times in seconds
    python3 - "$@" <<'PY'
import subprocess, sys, time
runs = []
for _ in range(3):
    start = time.monotonic()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    runs.append(time.monotonic() - start)
print(min(runs))
PY
}
ours_whole=$(best "${pin[@]}" sh -c "build-bench/cli/tavrix-cli date --jsonl --now 2025-03-05T10:00:00+08:00 --tz Asia/Shanghai < '$lines'")
theirs_whole=$(cd "$scratch" && best "${pin[@]}" sh -c "node jsonl.js < '$lines'")
python3 - "$ours_whole" "$theirs_whole" <<'PY'
import sys
ours, theirs = map(float, sys.argv[1:])
print(f"whole process, 100 000 lines: tavrix-cli date --jsonl {ours:.2f} s, node + chrono-node {theirs:.2f} s")
print(f"ratio chrono / tavrix (whole process): {theirs / ours:.1f}x")
PY

# Accuracy on the corpus of bench/dates, ours and chrono-node's on the same lines.
python3 "$root/bench/dates/score_phrases.py" --cli build-bench/cli/tavrix-cli --chrono "$scratch"
python3 "$root/bench/dates/score_chats.py" --cli build-bench/cli/tavrix-cli
