#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while: no crash, no sanitizer
# finding. Usage: tools/run-fuzzers.sh BUILD_DIR SECONDS_EACH [CMAKE_OPTION...]
# (e.g. -DKELVORA_WERROR=ON, as the suite passes it)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
seconds="$2"
shift 2
cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
for fuzzer in fuzz_barcode fuzz_ini; do
    mkdir -p "$build/corpus/$fuzzer"
    echo "== $fuzzer for $seconds s"
    "$build/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$build/corpus/$fuzzer" 2>&1 |
        grep -E "^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|.*deadly signal)" || true
    test "${PIPESTATUS[0]}" -eq 0
done
