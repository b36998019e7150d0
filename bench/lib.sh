# Sourced by the benchmark scripts that run the real program under Wine:
# builds quillon.exe and the UI driver (tests/e2e/build.sh) and the
# benchmark's own cross-built helpers, and sets up the environment that the
# end-to-end harness reads. The build root is QUILLON_BUILD_ROOT (default
# build/ in the repository).
set -euo pipefail

BENCH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$BENCH/.." && pwd)"
OUT="${QUILLON_BUILD_ROOT:-$ROOT/build}"

for tool in wine wineboot wineserver Xvfb x86_64-w64-mingw32-gcc-posix python3; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

eval "$("$ROOT/tests/e2e/build.sh" "$OUT")"
export QUILLON_EXE QUILLON_UIDRIVER

QUILLON_BENCH_TOOLS="$OUT/bench-tools"
mkdir -p "$QUILLON_BENCH_TOOLS"
for source in "$BENCH"/tools/*.c; do
    name="$(basename "$source" .c)"
    target="$QUILLON_BENCH_TOOLS/$name.exe"
    subsystem=""
    # The sequential launcher is windowed, like the program it stands beside.
    [[ "$name" == seqlaunch ]] && subsystem="-mwindows"
    if [[ ! -f "$target" || "$source" -nt "$target" ]]; then
        x86_64-w64-mingw32-gcc-posix -std=c11 -O2 -Wall -Wextra -Werror -static $subsystem -o "$target" "$source"
    fi
done
export QUILLON_BENCH_TOOLS

# The harness keeps its Wine prefix cache and run folders here, shared with
# the end-to-end suite.
export QUILLON_E2E_WORK="$OUT/e2e"
unset DISPLAY WINEPREFIX WINESERVER
# No __pycache__ folders in the source tree.
export PYTHONDONTWRITEBYTECODE=1
