#!/usr/bin/env bash
# Soak of the real program under Wine: BUILDS back-to-back builds with fast
# batch files; prints the handle count and private memory after each build
# and exits 1 when the last build's values exceed build 1's by more than a
# small allowance.
# Usage: bench/soak-real.sh [BUILDS]   (default 50)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/soak_real.py" "$@"
