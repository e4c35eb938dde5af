#!/usr/bin/env bash
# Checks that every C and C++ source is formatted as .clang-format says; prints what differs.
# Fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z --cached --others --exclude-standard -- '*.c' '*.h' '*.cpp' |
    xargs -0 -r clang-format --dry-run --Werror
