#!/usr/bin/env bash
# Checks the stage-view page in a real browser: builds the tool that writes
# pages of fixed histories (native, against the simulated host), then runs
# test_stage_view.py with headless Chromium. Installs nothing
# (scripts/install-deps.sh does). Exits non-zero when a check fails.
# Builds go under $QUILLON_BUILD_ROOT/browser (default build/browser);
# QUILLON_CHROMIUM names the browser when it is not "chromium" on PATH;
# QUILLON_STAGE_VIEW_SCREENSHOT=file.png also copies the rendered page there
# (that is how docs/stage-view.png is made), and
# QUILLON_STAGE_VIEW_TREND_SCREENSHOT=file.png the page of a month of nights
# with its trend chart (docs/stage-view-trend.png).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
OUT="${QUILLON_BUILD_ROOT:-$ROOT/build}/browser"

for tool in cmake python3 convert; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
if [[ -z "${QUILLON_CHROMIUM:-}" ]] && ! command -v chromium >/dev/null; then
    echo "run.sh: chromium is missing; run scripts/install-deps.sh or set QUILLON_CHROMIUM" >&2
    exit 1
fi

cmake -S "$ROOT" -B "$OUT" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$OUT" --target stage_view_pages -j "$(nproc)" >/dev/null
export QUILLON_STAGE_VIEW_PAGES="$OUT/tests/browser/stage_view_pages"

exec python3 -B "$HERE/test_stage_view.py" "$@"
