#!/usr/bin/env bash
# Runs every benchmark executable of a bench build (under Xvfb for the drawing ones).
set -euo pipefail
dir="$1"
shopt -s nullglob
status=0
for b in "$dir"/bench/*_bench; do
  echo "== $(basename "$b")"
  bash "$(dirname "$0")/with-xvfb.sh" "$b" || status=1
done
exit $status
