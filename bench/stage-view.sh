#!/usr/bin/env bash
# Stage-view page benchmark: builds bench/stage_view_bench.cpp (Google
# Benchmark, native, Release) and prints its table: the page written after a
# build from a ten-year history file (3,650 builds), and the page alone from
# thirty builds in memory.
# Usage: bench/stage-view.sh [benchmark options, e.g. --benchmark_repetitions=5]
# The build folder is $QUILLON_BUILD_ROOT/bench-native (default build/).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLON_BUILD_ROOT:-$ROOT/build}/bench-native"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON >/dev/null
cmake --build "$BUILD" --target stage_view_bench -j "$(nproc)" >/dev/null
exec "$BUILD/bench/stage_view_bench" "$@"
