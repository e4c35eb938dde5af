#!/usr/bin/env bash
# Installs what the suite needs, checks the formatting, builds Kelvora with warnings as errors,
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-packages.sh
# Formatting first: a misformatted file fails in seconds, before the build.
tools/check-format.sh
cmake -S . -B build -DKELVORA_WERROR=ON -DBUILD_TESTING=ON -DKELVORA_BUILD_CHECKS=ON
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
