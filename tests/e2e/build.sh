#!/usr/bin/env bash
# Builds what the end-to-end tests and the demo run: quillon.exe (through
# scripts/build-win32.sh) and the uidriver console program, into the folder
# given as the first argument. Prints the two paths as shell assignments.
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
OUT="$1"
mkdir -p "$OUT/e2e"

"$ROOT/scripts/build-win32.sh" "$OUT/win32" >"$OUT/e2e/build-win32.log" 2>&1 || {
    cat "$OUT/e2e/build-win32.log" >&2
    echo "build.sh: building quillon.exe failed" >&2
    exit 1
}
exe="$(find "$OUT/win32" -name quillon.exe -type f -print -quit)"
if [[ -z "$exe" ]]; then
    echo "build.sh: scripts/build-win32.sh left no quillon.exe under $OUT/win32" >&2
    exit 1
fi

driver="$OUT/e2e/uidriver.exe"
source="$HERE/driver/uidriver.cpp"
if [[ ! -f "$driver" || "$source" -nt "$driver" ]]; then
    x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -Wall -Wextra -Werror -static -o "$driver" "$source" -lgdi32
fi

echo "QUILLON_EXE=$exe"
echo "QUILLON_UIDRIVER=$driver"
