#!/usr/bin/env bash
# The estimate of `ruzo -e` against the measured wall of the same lines: for
# each line of a small table, the estimate's total time, then the bit levels
# run for real (the sum of their "bit level totals" times), in a fresh
# directory each. Usage:
#   bench/estimate.sh [build directory]   (default build)
set -euo pipefail
build=$(realpath "${1:-build}")
lines=(
  "FermatFactor=52,21000000,40000000"
  "FermatFactor=63,392071680,400000000"
  "MMFactor=31,56465605800,56484085800"
  "MMFactor=61,300000000000,302000000000"
  "FermatFactor=100,1000000000000,1010000000000"
  "MMFactor=31,67,68"
)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Seconds of "[Nd ][NNh ][NNm ]S.mmms" texts, summed over the lines given.
seconds() {
  awk '{ t = 0; for (i = 1; i <= NF; ++i) { v = $i; u = substr(v, length(v)); sub(/[dhms]$/, "", v);
         t += v * (u == "d" ? 86400 : u == "h" ? 3600 : u == "m" ? 60 : 1) } s += t } END { printf "%.3f", s }'
}
printf '%-42s %12s %12s %7s\n' line estimate measured ratio
for line in "${lines[@]}"; do
  dir="$work/$(echo "$line" | tr -c 'A-Za-z0-9' _)"
  mkdir -p "$dir" && cd "$dir"
  printf 'StopAfterFactor=0\nCheckpoints=0\n' > ruzo.ini
  echo "$line" > worktodo.txt
  "$build/src/ruzo" -e -v 0 > estimate.txt
  estimate=$(sed -n 's/^total: .* expected to be tested, //p' estimate.txt | seconds)
  "$build/src/ruzo" -v 0 > run.txt || true
  measured=$(sed -n 's/^bit level totals: .* raw candidates in \(.*\), .*$/\1/p' run.txt | seconds)
  printf '%-42s %11.3fs %11.3fs %7.2f\n' "$line" "$estimate" "$measured" "$(echo "$estimate / $measured" | bc -l)"
done
