#!/usr/bin/env bash
# The demo site under build/demo/: see tools/site.py. Ctrl-C stops everything it started.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/site.py" up "$@"
