#!/usr/bin/env bash
# The demo site: demo settings under build/demo/, and the kiosk in a window (under Xvfb when
# there is no display, with a screenshot of the attract screen). Ctrl-C stops everything.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
site="$top/build/demo"
mkdir -p "$site/config"

cat > "$site/config/Config.ini" <<INI
[KartOkuyucu]
Port=COM3
KeyboardEmulation=1

[BarkodOkuyucu]
Port=$site/scanner

[Turnike]
IP=127.0.0.1
Port=1502
TimeOut=1000
ID=1

[Genel]
AdminMode=1
INI

pids=()
stop_site() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_site EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
    export DISPLAY=:77
    Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    screenshot="$site/attract.png"
fi

export KELVORA_CONFIG_DIR="$site/config"
"$top/build/Kelvora" &
kiosk=$!
pids+=($kiosk)

if [ -n "${screenshot:-}" ]; then
    sleep 3
    import -window root "$screenshot"
    echo "The kiosk runs under Xvfb on $DISPLAY; its attract screen is in $screenshot"
fi
echo "Settings: $site/config/Config.ini. Press Ctrl-C to stop."
wait "$kiosk"
