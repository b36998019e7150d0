#!/usr/bin/env bash
# Requests to the running copy under Wine: the /status round trip, /start to
# "Started build at", each beside the asking program's own start (median of
# 20), and the loop's wake-ups a minute while idle with the pipe served.
# Prints figures only.
# Usage: bench/running-copy.sh [IDLE_SECONDS]   (default 120)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/running_copy.py" "$@"
