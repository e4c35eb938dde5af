#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while: no crash, no sanitizer
# finding. A target's seeds in fuzz/seeds/ start its corpus and its dictionary there gives the
# words it is built from, so a short run reaches the inputs a few changes away. Usage: tools/run-fuzzers.sh BUILD_DIR SECONDS_EACH
# [CMAKE_OPTION...] (e.g. -DKELVORA_WERROR=ON, as the suite passes it)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
seconds="$2"
shift 2
cmake -S "$top/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
for fuzzer in fuzz_barcode fuzz_ini fuzz_connection_string fuzz_integer_text fuzz_uid_text; do
    options=(-max_total_time="$seconds" -print_final_stats=1)
    if [ -f "$top/fuzz/seeds/$fuzzer.dict" ]; then
        options+=(-dict="$top/fuzz/seeds/$fuzzer.dict")
    fi
    corpus=("$build/corpus/$fuzzer")
    mkdir -p "${corpus[0]}"
    if [ -d "$top/fuzz/seeds/$fuzzer" ]; then
        corpus+=("$top/fuzz/seeds/$fuzzer")
    fi
    echo "== $fuzzer for $seconds s"
    "$build/$fuzzer" "${options[@]}" "${corpus[@]}" 2>&1 |
        grep -E "^(Done|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|.*deadly signal)" || true
    test "${PIPESTATUS[0]}" -eq 0
done
