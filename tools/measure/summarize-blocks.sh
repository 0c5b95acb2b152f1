#!/usr/bin/env bash
# Sums up the logs of `PAGES=all tools/measure/measure-running.sh` runs (one
# log per run; the figures of every run together):
#   tools/measure/summarize-blocks.sh LOG...
# For each step, the median and the longest of the main thread's longest
# block (ms) over the runs; a page's first opening (the first tour) apart from
# all its openings; then each as a ratio of the baseline window's median
# block for a page key in the same runs. Then the switches with each page
# open (median of the runs' medians, longest of their longest), and the
# resident memory lines.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 LOG..." >&2; exit 2; }

# "KIND GROUP MS" for every block line; KIND is app until the baseline starts.
lines() {
  for log in "$@"; do
    awk '/^== baseline/ {kind = "baseline"} !kind {kind = "app"}
         /^block / {
           label = $2
           if (label ~ /^tour[0-9]+-/) {
             page = label; sub(/^tour[0-9]+-/, "", page)
             if (label ~ /^tour1-/) print kind, page "(first)", $3
             print kind, page "(all)", $3
           } else print kind, label, $3
         }' "$log"
  done
}
# "KIND GROUP MEDIAN MAX COUNT" per group, from lines sorted by group and value.
stats() {
  sort -k1,1 -k2,2 -k3,3n | awk '
    function flush() { if (n) printf "%s %s %.1f %.1f %d\n", kind, group, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2), v[n], n }
    $1 != kind || $2 != group { flush(); kind = $1; group = $2; n = 0 }
    { v[++n] = $3 }
    END { flush() }'
}

table=$(lines "$@" | stats)
reference=$(lines "$@" | awk '$1 == "baseline" && $2 ~ /\(all\)$/ {print "baseline pages", $3}' | stats | awk '{print $3}')
reference=${reference:-0}
echo "baseline (trivial Qt window, a page key): median block ${reference} ms"
printf '%-24s %9s %9s %6s %9s %9s %9s %9s\n' step median_ms max_ms runs x_median x_max base_med base_max
echo "$table" | awk -v ref="$reference" '
  $1 == "baseline" { base[$2] = $3 " " $4; next }
  { app[++n] = $0 }
  END {
    for (i = 1; i <= n; ++i) {
      split(app[i], f, " ")
      same = (f[2] in base) ? base[f[2]] : "- -"
      split(same, b, " ")
      xm = 0; xx = 0
      if (ref > 0) { xm = f[3] / ref; xx = f[4] / ref }
      printf "%-24s %9.1f %9.1f %6d %9.1f %9.1f %9s %9s\n", f[2], f[3], f[4], f[5], xm, xx, b[1], b[2]
    }
  }'
echo
echo "application switches with each page open (ms): median of medians, longest"
for log in "$@"; do
  awk '/^== baseline/ {kind = "baseline"} !kind {kind = "app"} /^switches / {print kind, $2, $3; print kind "-max", $2, $4}' "$log"
done | stats | awk '{k[$1 " " $2] = $3; m[$1 " " $2] = $4; if (!seen[$2]++) order[++n] = $2}
  END {
    printf "%-14s %10s %10s %10s %10s\n", "page", "app_med", "app_max", "base_med", "base_max"
    for (i = 1; i <= n; ++i) { p = order[i]
      printf "%-14s %10s %10s %10s %10s\n", p, k["app " p], m["app-max " p], k["baseline " p], m["baseline-max " p] }
  }'
echo
grep -h "^memory" "$@" || true
