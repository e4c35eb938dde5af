#!/usr/bin/env bash
# Installs what the suite needs, checks the formatting, builds Kelvora with warnings as errors,
# and runs every test, the sanitizer build and clang-tidy among them.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-packages.sh
# Formatting first: a misformatted file fails in seconds, before the build.
tools/check-format.sh
cmake -S . -B build -DKELVORA_WERROR=ON -DBUILD_TESTING=ON -DKELVORA_BUILD_CHECKS=ON
cmake --build build -j"$(nproc)"
cd build
# One test more than processors: most tests wait on real time (displays, daemons, the gate's holds)
# while the sanitizer build, clang-tidy and the package build want the processors.
ctest --output-on-failure --timeout 600 -j"$(($(nproc) + 1))" "$@"
