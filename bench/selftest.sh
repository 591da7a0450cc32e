#!/usr/bin/env bash
# Wall time of `ruzo -st` (and of -st2 with --long) on the built binary, on
# one worker and on every hardware thread, in a fresh directory. Usage:
#   bench/selftest.sh [build directory] [--long]   (default build)
# RUZO_BENCH_WORKERS sets the worker counts (default: 1 and every hardware
# thread).
set -euo pipefail
build=$(realpath "${1:-build}")
option=-st
if [ "${2:-}" = "--long" ]; then option=-st2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for workers in ${RUZO_BENCH_WORKERS:-1 $(nproc)}; do
  start=$(date +%s.%N)
  RUZO_CPU_THREADS=$workers "$build/src/ruzo" $option -v 0 > out.txt || { cat out.txt; exit 1; }
  end=$(date +%s.%N)
  printf '%s, %2d workers: %6.1f s  %s\n' "$option" "$workers" "$(echo "$end - $start" | bc)" \
    "$(grep -E '^Self-test (passed|FAILED)' out.txt)"
done
