#!/usr/bin/env bash
# Scheduled-start lateness under Wine: prints, over several scheduled builds,
# how long after hh:mm:00.000 of the build time the program starts the build
# and the first stage's batch file starts running. Prints figures only; fails
# only when the run itself fails. Takes about one minute per build.
# Usage: bench/schedule-lateness.sh [BUILDS]   (default 6)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/schedule_lateness.py" "$@"
