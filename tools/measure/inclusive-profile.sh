#!/usr/bin/env bash
# The main thread's functions by inclusive share of its samples, from a
# `perf record --call-graph dwarf -p PID` of the running application (as
# measure-running.sh's PROFILE_STEPS makes):
#   tools/measure/inclusive-profile.sh PERF_DATA PID [FILTER] [COUNT]
# A function counts once per sample however often it recurs in the stack;
# FILTER keeps the functions whose name holds it (e.g. ZurevEdaveMac::).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 PERF_DATA PID [FILTER] [COUNT]" >&2; exit 2; }
filter="${3:-}"
count="${4:-40}"
perf script -i "$1" --tid="$2" -F tid,ip,sym --no-inline 2>/dev/null | awk -v filter="$filter" '
  function flush(   f) { if (!open) return; samples++; for (f in seen) inclusive[f]++; if (leaf != "") self[leaf]++; delete seen; leaf = ""; open = 0 }
  /^[[:space:]]*$/ { flush(); next }
  /^[[:space:]]*[0-9]+[[:space:]]*$/ { flush(); open = 1; next }
  {
    symbol = $0; sub(/^[[:space:]]*[0-9a-f]+ /, "", symbol)
    if (symbol == "[unknown]") next
    if (leaf == "") leaf = symbol
    seen[symbol] = 1
  }
  END {
    flush()
    printf "main-thread samples: %d (inclusive %%, self %%, function)\n", samples > "/dev/stderr"
    for (f in inclusive) if (filter == "" || index(f, filter)) printf "%6.1f %5.1f  %s\n", 100 * inclusive[f] / samples, 100 * self[f] / samples, f
  }' | sort -k1,1nr | head -n "$count"
