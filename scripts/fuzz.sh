#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a set time,
# starting from the corpus in tests/fuzz/corpus/ (new finds go to build-fuzz/corpus/).
#
#   scripts/fuzz.sh [SECONDS]     seconds per target, default 60
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
targets=(utf8_to_cp1250 cp1250_to_utf8 comma_text connection_string ini_file cli_options)

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMAR_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"
mkdir -p build-fuzz/artifacts
for t in "${targets[@]}"; do
    echo "== fuzz_$t for ${seconds}s"
    mkdir -p "build-fuzz/corpus/$t"
    log=build-fuzz/fuzz_$t.log
    # A find (crash, sanitizer report, leak, timeout) fails the stage and shows the report.
    if ! "build-fuzz/bin/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t-" \
        "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "== fuzz_$t failed: the input is in build-fuzz/artifacts/, all output in $log" >&2
        exit 1
    fi
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "$log" || true
done
