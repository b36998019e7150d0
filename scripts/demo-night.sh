#!/usr/bin/env bash
# Demo of one night: installs what is missing, builds quillon.exe and the UI
# driver, starts the real program under Wine (on a private Xvfb display when
# DISPLAY is unset), loads the sample settings through the window, presses
# "Start Build Now", waits until the build has finished, prints the log and
# says where the screenshot is. Everything goes under $QUILLON_BUILD_ROOT
# (default build/).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${QUILLON_BUILD_ROOT:-$ROOT/build}"

"$ROOT/scripts/install-deps.sh"
echo "building quillon.exe and the UI driver into $OUT"
built="$("$ROOT/tests/e2e/build.sh" "$OUT")"
eval "$built"
export QUILLON_EXE QUILLON_UIDRIVER
export QUILLON_E2E_WORK="$OUT/e2e"
unset WINEPREFIX WINESERVER

exec python3 -B "$ROOT/tests/e2e/demo_night.py"
