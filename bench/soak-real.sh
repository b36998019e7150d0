#!/usr/bin/env bash
# Soak of the real program under Wine: BUILDS back-to-back builds with fast
# batch files, of each kind: plain (none of the night's outlets) and outlets
# (the output kept, a notice after every build to a webhook on 127.0.0.1 and
# the metrics file on), each in a program of its own; prints the handle
# count and private memory after each build and exits 1 when the last
# build's values exceed build 1's by more than a small allowance in either.
# Usage: bench/soak-real.sh [BUILDS] [KIND...]   (default 50, plain outlets)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
exec python3 "$BENCH/soak_real.py" "$@"
