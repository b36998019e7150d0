#!/usr/bin/env bash
# Stage hand-off benchmark under Wine: prints the median and spread of the
# gap between one stage's end and the next stage's start for quillon.exe (as
# it launches by default, with bKeepStageOutput = 1 and with notices on), a
# minimal sequential launcher and a cmd /c chain, and the ratio of each
# program median to the launcher's, and how many rounds were run again for
# incomplete stamps. Prints figures only; fails only when the run itself fails.
# Usage: bench/stage-handoff.sh [ROUNDS]   (default 6 rounds of 6 gaps each)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/stage_handoff.py" "$@"
