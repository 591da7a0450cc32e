#!/usr/bin/env bash
# Whole runs of the built binary on fixed k-bounded lines, on one worker and
# on every hardware thread: wall time, and tested candidates per second (the
# survivors of the sieve, counted by count_tested). Build with
# -DRUZO_BENCH=ON. Usage:
#   bench/whole_runs.sh [build directory]   (default build)
set -euo pipefail
build=$(realpath "${1:-build}")
ruzo=$build/src/ruzo
lines=(
  "MMFactor=31,55412797440,57503846400"
  "MMFactor=61,274972938240,276018462720"
  "MMFactor=127,4296452160,4427142720"
  "FermatFactor=63,392071680,653452800"
  "FermatFactor=54,8168160,269549280"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-42s %8s %12s %10s %16s\n' line workers tested wall_s tested_per_s
for line in "${lines[@]}"; do
  range=${line#*=}
  IFS=, read -r exponent lo hi <<<"$range"
  fermat=0
  [[ $line == Fermat* ]] && fermat=1
  tested=$("$build/bench/count_tested" "$fermat" "$exponent" "$lo" "$hi")
  for workers in 1 "$(nproc)"; do
    rm -rf "$work"/*
    printf 'StopAfterFactor=0\n' >"$work/ruzo.ini"
    echo "$line" >"$work/worktodo.txt"
    start=$(date +%s.%N)
    (cd "$work" && RUZO_CPU_THREADS=$workers "$ruzo" -v 0 >/dev/null)
    end=$(date +%s.%N)
    awk -v l="$line" -v w="$workers" -v s="$start" -v e="$end" -v n="$tested" \
      'BEGIN { t = e - s; printf "%-42s %8d %12d %10.2f %16.0f\n", l, w, n, t, n / t }'
  done
done
