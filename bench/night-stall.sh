#!/usr/bin/env bash
# The main loop's longest stall in a night under Wine: with the output kept,
# notices to a webhook that answers after 3 s, the metrics file held by a
# reader for 5 s and the page written, beside the same night with all of
# them off (median of NIGHTS nights of each, the longest stall of each
# night), measured through the relay trace of the loop's one blocking wait
# as bench/idle-cost.sh counts its returns. Prints the figures beside their
# goals (at most 50 ms, and at most 10 ms above the night with them off).
# Usage: bench/night-stall.sh [NIGHTS]   (default 5)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/night_stall.py" "$@"
