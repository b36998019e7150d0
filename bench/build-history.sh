#!/usr/bin/env bash
# Build-history benchmark: builds bench/build_history_bench.cpp (Google
# Benchmark, native, Release) and prints its table: one row appended with its
# flush to disk, and a ten-year history read back.
# Usage: bench/build-history.sh [benchmark options, e.g. --benchmark_filter=Read]
# The build folder is $QUILLON_BUILD_ROOT/bench-native (default build/); the
# files go to $QUILLON_BENCH_DIR (default /var/tmp, a real disk).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLON_BUILD_ROOT:-$ROOT/build}/bench-native"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON >/dev/null
cmake --build "$BUILD" --target build_history_bench -j "$(nproc)" >/dev/null
exec "$BUILD/bench/build_history_bench" "$@"
