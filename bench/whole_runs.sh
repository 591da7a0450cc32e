#!/usr/bin/env bash
# Whole runs of the built binary on fixed k-bounded lines, on one worker and
# on every hardware thread: wall time, tested candidates per second (the
# survivors of the sieve, counted by count_tested), the rate of the line's
# kernel alone (bench_mersenne / bench_fermat at the line's level, same
# workers) and the whole run's share of it. Build with -DRUZO_BENCH=ON. Usage:
#   bench/whole_runs.sh [build directory]   (default build)
# RUZO_BENCH_WORKERS sets the worker counts (default: 1 and every hardware
# thread); RUZO_BENCH_ROUNDS runs each line that many times and keeps the
# fastest wall (default 1), for machines whose neighbours disturb single runs.
set -euo pipefail
build=$(realpath "${1:-build}")
ruzo=$build/src/ruzo
# line, kernel benchmark program, benchmark of the kernel the line runs
lines=(
  "MMFactor=31,55412797440,57503846400 bench_mersenne ^virlan_barrett89_M31gs/0/"
  "MMFactor=61,274972938240,276018462720 bench_mersenne ^virlan_barrett108_M61gs/2/"
  "MMFactor=127,4296452160,4427142720 bench_mersenne ^virlan_barrett183_M127gs/12/"
  "FermatFactor=63,392071680,653452800 bench_fermat ^virlan_barrett96_F32_63gs/n63/91/"
  "FermatFactor=54,8168160,269549280 bench_fermat ^virlan_barrett89_F32_63gs/n54/79/"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Items per second of one benchmark, from the CSV report (column 7).
kernel_rate() {
  RUZO_CPU_THREADS=$1 "$build/bench/$2" --benchmark_filter="$3" --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $7 != "" { print $7; exit }'
}

printf '%-42s %8s %12s %10s %14s %14s %7s\n' line workers tested wall_s tested_per_s kernel_per_s share
for entry in "${lines[@]}"; do
  read -r line program filter <<<"$entry"
  range=${line#*=}
  IFS=, read -r exponent lo hi <<<"$range"
  fermat=0
  [[ $line == Fermat* ]] && fermat=1
  tested=$("$build/bench/count_tested" "$fermat" "$exponent" "$lo" "$hi")
  for workers in ${RUZO_BENCH_WORKERS:-1 $(nproc)}; do
    best=""
    for ((round = 0; round < ${RUZO_BENCH_ROUNDS:-1}; round++)); do
      rm -rf "${work:?}"/*
      printf 'StopAfterFactor=0\n' >"$work/ruzo.ini"
      echo "$line" >"$work/worktodo.txt"
      start=$(date +%s.%N)
      (cd "$work" && RUZO_CPU_THREADS=$workers "$ruzo" -v 0 >/dev/null)
      end=$(date +%s.%N)
      best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    done
    kernel=$(kernel_rate "$workers" "$program" "$filter")
    awk -v l="$line" -v w="$workers" -v t="$best" -v n="$tested" -v k="$kernel" \
      'BEGIN { r = n / t;
               printf "%-42s %8d %12d %10.2f %14.0f %14.0f %6.0f%%\n", l, w, n, t, r, k, 100 * r / k }'
  done
done
