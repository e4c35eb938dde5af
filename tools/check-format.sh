#!/usr/bin/env bash
# Checks that every C and C++ source is formatted as .clang-format says, and every Python file as
# black says with pyproject.toml; prints what differs.
# Fix with: clang-format -i FILE... and black FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
sources() {
    git ls-files -z --cached --others --exclude-standard -- "$@"
}
sources '*.c' '*.h' '*.cpp' | xargs -0 -r clang-format --dry-run --Werror
sources '*.py' | xargs -0 -r black --check --diff --quiet
