#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (installing what is missing) and runs
# every test: the native unit suite with g++ and clang++ (warnings as errors),
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the format
# check, short runs of the settings-reader, history-reader and command-line
# fuzzers side by side, the stage-view page in headless Chromium, and the
# end-to-end suite against the real program under Wine (its modules shared out
# among parallel workers, each with its own Wine prefix and display; among
# them the release script's runs and its MSI installed, upgraded and removed).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${QUILLON_BUILD_ROOT:-$ROOT/build}"
JOBS="$(nproc)"
FUZZ_SECONDS="${QUILLON_FUZZ_SECONDS:-60}"

"$ROOT/scripts/install-deps.sh"

step() { printf '\n=== %s ===\n' "$*"; }

native_suite() {  # name, C++ compiler, extra cmake arguments...
    local name="$1" compiler="$2"
    shift 2
    step "unit tests: $name"
    cmake -S "$ROOT" -B "$OUT/$name" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$compiler" \
        -DQUILLON_WERROR=ON "$@" >/dev/null
    cmake --build "$OUT/$name" -j "$JOBS"
    ctest --test-dir "$OUT/$name" --output-on-failure -j "$JOBS"
}

step "format check"
mapfile -t SOURCES < <(cd "$ROOT" && git ls-files '*.cpp' '*.h')
(cd "$ROOT" && clang-format --dry-run --Werror "${SOURCES[@]}")

native_suite gcc g++
native_suite clang clang++
native_suite sanitize clang++ -DQUILLON_SANITIZE=ON

step "fuzzers: settings reader, history reader, command-line parser (${FUZZ_SECONDS} s, side by side)"
FUZZ_BUILD="$OUT/fuzz"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD" -j "$JOBS" --target settings_reader_fuzz history_reader_fuzz command_line_fuzz >/dev/null
FUZZ_PIDS=()
for target in settings_reader history_reader command_line; do
    QUILLON_FUZZ_PREBUILT=1 QUILLON_FUZZ_BUILD_DIR="$FUZZ_BUILD" \
        "$ROOT/tests/fuzz/run_fuzz.sh" "$FUZZ_SECONDS" "$target" >"$OUT/fuzz-$target.log" 2>&1 &
    FUZZ_PIDS+=("$!")
done
FUZZ_FAILED=0
for index in 0 1 2; do
    target=(settings_reader history_reader command_line)
    if wait "${FUZZ_PIDS[$index]}"; then
        echo "${target[$index]}: $(grep -E '^executions' "$OUT/fuzz-${target[$index]}.log"), no crash"
    else
        FUZZ_FAILED=1
        echo "${target[$index]} fuzzer FAILED:"
        cat "$OUT/fuzz-${target[$index]}.log"
    fi
done
[ "$FUZZ_FAILED" = 0 ]

step "stage-view page in headless Chromium"
"$ROOT/tests/browser/run.sh"

step "end-to-end tests under Wine"
"$ROOT/tests/e2e/run.sh"
