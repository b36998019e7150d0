#!/usr/bin/env bash
# Builds a fuzzer with clang and runs it for SECONDS (default 60) on a copy
# of its seed corpus. Exits non-zero when the build fails or the fuzzer finds
# a crash, leak, hang or broken round trip; the failing input is then kept
# and its path printed.
#
# Usage: tests/fuzz/run_fuzz.sh [SECONDS] [TARGET]
# TARGET: settings_reader (the default; seeds in corpus/), history_reader
# (seeds in history_corpus/) or command_line (seeds in command_line_corpus/).
# Builds in $QUILLON_BUILD_ROOT/fuzz (default build/fuzz in this checkout);
# QUILLON_FUZZ_BUILD_DIR overrides the build folder.
set -euo pipefail

RUN_SECONDS="${1:-60}"
TARGET="${2:-settings_reader}"
if ! [[ "$RUN_SECONDS" =~ ^[0-9]+$ ]] || [ "$RUN_SECONDS" -eq 0 ]; then
    echo "usage: $0 [SECONDS] [TARGET]  (SECONDS a positive whole number, default 60)" >&2
    exit 2
fi
case "$TARGET" in
    settings_reader) CORPUS_NAME=corpus ;;
    history_reader) CORPUS_NAME=history_corpus ;;
    command_line) CORPUS_NAME=command_line_corpus ;;
    *)
        echo "usage: $0 [SECONDS] [TARGET]  (TARGET settings_reader, history_reader or command_line)" >&2
        exit 2
        ;;
esac

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD_DIR="${QUILLON_FUZZ_BUILD_DIR:-${QUILLON_BUILD_ROOT:-$ROOT/build}/fuzz}"

# QUILLON_FUZZ_PREBUILT=1: the caller built the target already (so that
# several fuzzers can run at once from one build folder).
if [ "${QUILLON_FUZZ_PREBUILT:-0}" != 1 ]; then
    echo "== configuring $BUILD_DIR"
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_FUZZ=ON >/dev/null
    echo "== building ${TARGET}_fuzz"
    cmake --build "$BUILD_DIR" --target "${TARGET}_fuzz" -j "$(nproc)" >/dev/null
fi
FUZZER="$BUILD_DIR/tests/fuzz/${TARGET}_fuzz"

WORK="$(mktemp -d "${TMPDIR:-/tmp}/quillon-fuzz.XXXXXX")"
mkdir "$WORK/corpus" "$WORK/artifacts"
cp "$HERE/$CORPUS_NAME"/* "$WORK/corpus/"
SEEDS="$(ls "$WORK/corpus" | wc -l)"

echo "== fuzzing for $RUN_SECONDS s from $SEEDS seeds in $WORK"
set +e
"$FUZZER" -max_total_time="$RUN_SECONDS" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$WORK/artifacts/" "$WORK/corpus" >"$WORK/fuzz.log" 2>&1
STATUS=$?
set -e

EXECUTIONS="$(sed -n 's/^stat::number_of_executed_units: *//p' "$WORK/fuzz.log" | tail -n 1)"
CORPUS="$(ls "$WORK/corpus" | wc -l)"
echo "executions: ${EXECUTIONS:-unknown}"
echo "corpus: $CORPUS files (from $SEEDS seeds)"
grep -E '^Done [0-9]+ runs' "$WORK/fuzz.log" || true

if [ "$STATUS" -ne 0 ] || [ -n "$(ls -A "$WORK/artifacts")" ]; then
    echo "== FAILED (fuzzer exit status $STATUS); log and inputs kept in $WORK" >&2
    tail -n 40 "$WORK/fuzz.log" >&2
    ls -l "$WORK/artifacts" >&2
    exit "$(( STATUS != 0 ? STATUS : 1 ))"
fi
rm -rf "$WORK"
echo "== no crash"
