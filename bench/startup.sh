#!/usr/bin/env bash
# Start to attract screen, resident memory and CPU at idle: the real executable under Xvfb with
# no devices present (no scanner port, a keyboard-emulating card reader, an I/O module address
# where nothing listens). Usage: bench/startup.sh [build-dir] [runs] [idle-seconds]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
runs="${2:-10}"
idle="${3:-60}"
work="$(mktemp -d)"
trap 'kill ${pid:-} $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT

cat > "$work/Config.ini" <<INI
[KartOkuyucu]
KeyboardEmulation=1
[BarkodOkuyucu]
Port=$work/no-scanner
[Turnike]
IP=127.0.0.1
Port=9
TimeOut=500
ID=1
INI

number=90
while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
    number=$((number + 1))
done
Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
until DISPLAY=":$number" xwininfo -root >/dev/null 2>&1; do
    sleep 0.05
done
export DISPLAY=":$number" KELVORA_CONFIG_DIR="$work"

times=()
for run in $(seq "$runs"); do
    read -r elapsed pid < <(/usr/bin/python3 "$top/bench/time_to_window.py" fMain "$build/Kelvora")
    times+=("$elapsed")
    if [ "$run" -lt "$runs" ]; then
        kill "$pid"
        while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
    fi
done

sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start to attract screen over $runs runs: median ${sorted[$((runs / 2))]} ms, min ${sorted[0]} ms, max ${sorted[$((runs - 1))]} ms"

sleep 2
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(ticks)
sleep "$idle"
after=$(ticks)
hz=$(getconf CLK_TCK)
rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
echo "resident memory at idle: $((rss / 1024)) MB"
awk -v t=$((after - before)) -v hz="$hz" -v s="$idle" \
    'BEGIN { printf "CPU at idle over %d s: %.2f %% of one core\n", s, 100 * t / hz / s }'
kill "$pid"
