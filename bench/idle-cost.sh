#!/usr/bin/env bash
# Idle cost benchmark under Wine: the real program left alone with the
# schedule on; prints its CPU time over the span and its loop wake-ups per
# minute. Prints figures only.
# Usage: bench/idle-cost.sh [SECONDS]   (default 120)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/idle_cost.py" "$@"
