#!/usr/bin/env bash
# Settings-file benchmark: builds bench/settings_file_bench.cpp (Google
# Benchmark, native, Release) and prints its table: save and load of a
# written settings file against the length of the text values.
# Usage: bench/settings-file.sh [benchmark options, e.g. --benchmark_filter=Load]
# The build folder is $QUILLON_BUILD_ROOT/bench-native (default build/).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLON_BUILD_ROOT:-$ROOT/build}/bench-native"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON >/dev/null
cmake --build "$BUILD" --target settings_file_bench -j "$(nproc)" >/dev/null
exec "$BUILD/bench/settings_file_bench" "$@"
