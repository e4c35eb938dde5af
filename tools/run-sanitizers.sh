#!/usr/bin/env bash
# Builds the tests that run in their own process, the kiosk's core library under them and the two
# vendor libraries with AddressSanitizer and UndefinedBehaviorSanitizer, and runs those tests:
# a finding ends the test's process and fails it. Usage: tools/run-sanitizers.sh BUILD_DIR
# [CMAKE_OPTION...] (e.g. -DKELVORA_WERROR=ON, as the suite passes it)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
# Line tables are enough for the reports' file and line, and build and link much faster than full
# debugging information.
cmake -S "$top" -B "$build" -DKELVORA_SANITIZE=ON -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    "$@" >/dev/null
cmake --build "$build" --target in_process_tests -j"$(nproc)"
export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0"
ctest --test-dir "$build" -L in_process --output-on-failure --timeout 600 -j"$(nproc)"
