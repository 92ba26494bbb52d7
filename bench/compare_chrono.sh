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
cmake --build build-bench --target parser_bench >/dev/null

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
