#!/usr/bin/env bash
# Runs the end-to-end suite: builds quillon.exe and the UI driver, then runs
# every test against the real program under Wine on a private Xvfb display.
# Installs nothing (scripts/install-deps.sh does). Arguments, if any, name the
# tests to run (e.g. test_checkin or test_checkin.CheckInGateTest). Exits
# non-zero when a test fails. Builds go under $QUILLON_BUILD_ROOT (default
# build/); QUILLON_E2E_SCREENSHOT=file.png also copies the start-up screenshot
# there (that is how docs/screenshot.png is made).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
OUT="${QUILLON_BUILD_ROOT:-$ROOT/build}"

for tool in wine wineboot wineserver Xvfb xdotool import identify x86_64-w64-mingw32-g++-posix python3 \
    xmllint npm apt-get dpkg buildbot buildbot-worker wixl msibuild msiinfo osslsigncode openssl; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

built="$("$HERE/build.sh" "$OUT")"
eval "$built"
export QUILLON_EXE QUILLON_UIDRIVER
# The schemas and collector binaries the fleet tests use, fetched once.
tools="$("$ROOT/scripts/fetch-test-tools.sh" "$OUT/test-tools")"
eval "$tools"
export QUILLON_TEST_TOOLS
export QUILLON_E2E_WORK="$OUT/e2e"
# Every Wine process of the suite inherits these, and none may reach a display
# or a prefix of the caller's.
unset DISPLAY WINEPREFIX WINESERVER

exec python3 -B "$HERE/run_tests.py" "$@"
