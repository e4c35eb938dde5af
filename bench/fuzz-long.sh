#!/usr/bin/env bash
# The libFuzzer targets for a long run (default 10 minutes each). Usage: bench/fuzz-long.sh [s]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
exec "$top/tools/run-fuzzers.sh" "$top/build/fuzz" "${1:-600}"
