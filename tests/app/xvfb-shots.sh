# Sourced by the screenshot scripts: the build (their first argument, default build/), its
# screenshots folder, a temporary work folder and the processes to stop at exit, the time zone and
# language of the shots, and a fresh Xvfb of 1440×900 as DISPLAY.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$build/screenshots
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

export TZ=${TZ:-Asia/Shanghai} LANG=zh_CN.UTF-8 LC_ALL=
display=:$((100 + RANDOM % 400))
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
