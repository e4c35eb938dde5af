#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on the product's own source files, as BUILD_DIR's
# compile database compiles them: every file there under the source tree but for the tests,
# benchmarks, fuzz targets and build folders, so a new file or folder is checked without being
# listed. Headers beside those files are checked where they are included. Any finding fails.
# Usage: tools/run-clang-tidy.sh BUILD_DIR
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
/usr/bin/python3 - "$top" "$build/compile_commands.json" <<'PYTHON' |
import json, os, sys
top, database = sys.argv[1], sys.argv[2]
not_product = ("tests", "bench", "fuzz")
files = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    folder = os.path.relpath(path, top).split(os.sep)[0]
    if path.startswith(top + os.sep) and folder not in not_product and not folder.startswith("build"):
        files.add(path)
sys.stdout.write("".join(f"{path}\0" for path in sorted(files)))
PYTHON
    xargs -0 -r -n 1 -P "$(nproc)" clang-tidy -p "$build" --quiet \
        --header-filter="^$top/([^/]+|drivers/[^/]+)/[^/]+\.h$" 2>&1 |
    # clang-tidy counts the warnings it found and left out (in Qt's headers, or of checks not
    # chosen); only what it reports matters.
    { grep -v '^[0-9]* warnings\? generated\.$' || true; }
