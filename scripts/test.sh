#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (installing what is missing) and runs
# every test: the native unit suite with g++ and clang++ (warnings as errors),
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the format
# check, short runs of the settings-reader, history-reader and command-line
# fuzzers, and the end-to-end suite
# against the real program under Wine.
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

step "settings-reader fuzzer (${FUZZ_SECONDS} s)"
"$ROOT/tests/fuzz/run_fuzz.sh" "$FUZZ_SECONDS"

step "history-reader fuzzer (${FUZZ_SECONDS} s)"
"$ROOT/tests/fuzz/run_fuzz.sh" "$FUZZ_SECONDS" history_reader

step "command-line parser fuzzer (${FUZZ_SECONDS} s)"
"$ROOT/tests/fuzz/run_fuzz.sh" "$FUZZ_SECONDS" command_line

step "end-to-end tests under Wine"
"$ROOT/tests/e2e/run.sh"
