#!/usr/bin/env bash
# Brings up a demo site on this machine and starts the kiosk on it. See README.md.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-packages.sh
cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
exec tools/demo-site.sh "$@"
