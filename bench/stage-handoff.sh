#!/usr/bin/env bash
# Stage hand-off benchmark under Wine: prints the median and spread of the
# gap between one stage's end and the next stage's start for quillon.exe (as
# it launches by default and with bKeepStageOutput = 1), a minimal sequential
# launcher and a cmd /c chain, and the ratio of each program median to the
# launcher's. Prints figures only; fails only when the run itself fails.
# Usage: bench/stage-handoff.sh [ROUNDS]   (default 6 rounds of 6 gaps each)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/stage_handoff.py" "$@"
