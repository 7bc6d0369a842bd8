#!/usr/bin/env bash
# What writing a check's diagnostics costs, format by format: each program checks DIRECTORY
# with `-o FORMAT:FILE` (a file in a temporary directory, as a CI job writes its report) for
# every output format, and with `omit-errors`, which writes none; programs and formats
# alternate within each round so that all see the same load of a shared machine. Prints, per
# program and format, the median and least wall time and the median's excess over
# `omit-errors` (the print phase), beside the load before and after. Run by hand, never in CI.
# Usage: bench/error/print_phase.sh [-r ROUNDS] [-j THREADS] DIRECTORY PROGRAM...
# Example: bench/error/print_phase.sh -r 5 -j 8 /path/to/sympy old/torvane build/bin/torvane
set -euo pipefail
rounds=5
threads=8
while getopts "r:j:" opt; do
  case $opt in
  r) rounds=$OPTARG ;;
  j) threads=$OPTARG ;;
  *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -lt 2 ]]; then
  echo "usage: $0 [-r ROUNDS] [-j THREADS] DIRECTORY PROGRAM..." >&2
  exit 2
fi
dir=$1
shift
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
formats=(omit-errors min-text full-text full-text-with-github json github junit-xml code-climate
  sarif)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$dir"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$rounds"); do
  for f in "${formats[@]}"; do
    for i in "${!programs[@]}"; do
      start=$(date +%s%N)
      "${programs[$i]}" --threads "$threads" check --summary=none -o "$f:$scratch/out" \
        >/dev/null 2>&1 || true
      end=$(date +%s%N)
      rm -f "$scratch/out"
      echo "$i $f $(((end - start) / 1000000))"
    done
  done
done | python3 -c '
import statistics, sys
programs = sys.argv[1:]
runs = {}
for line in sys.stdin:
    i, fmt, wall = line.split()
    runs.setdefault((int(i), fmt), []).append(int(wall))
for i, program in enumerate(programs):
    print(program)
    base = statistics.median(runs[(i, "omit-errors")])
    for (j, fmt), walls in runs.items():
        if j != i:
            continue
        median = statistics.median(walls)
        print(f"  {fmt:22} median {median:6.0f} ms (least {min(walls):5d}), "
              f"print phase {median - base:5.0f} ms, {len(walls)} runs")
' "${programs[@]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
