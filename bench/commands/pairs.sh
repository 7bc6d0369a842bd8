#!/usr/bin/env bash
# Two builds of torvane on the same command, run in alternating pairs (A, B, A, B, ...) so that
# both see the same load on a shared machine: the median and least wall and CPU time (user +
# system) of each, beside the load before and after. Run by hand, never in CI.
# Usage: bench/commands/pairs.sh BINARY_A BINARY_B ROUNDS DIRECTORY -- TORVANE_ARGS...
# Example: bench/commands/pairs.sh old/torvane build/bin/torvane 10 /path/to/project -- -j8 check
set -euo pipefail
if [[ $# -lt 5 || $5 != -- ]]; then
  echo "usage: $0 BINARY_A BINARY_B ROUNDS DIRECTORY -- TORVANE_ARGS..." >&2
  exit 2
fi
a=$(realpath "$1")
b=$(realpath "$2")
rounds=$3
dir=$4
shift 5
times=$(mktemp)
trap 'rm -f "$times"' EXIT
cd "$dir"
echo "A: $a"
echo "B: $b"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$rounds"); do
  for which in A B; do
    bin=$a
    [[ $which == B ]] && bin=$b
    start=$(date +%s%N)
    /usr/bin/time -o "$times" -f "%U %S" "$bin" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    read -r user sys < <(tail -1 "$times")
    echo "$which $(((end - start) / 1000000)) $user $sys"
  done
done | python3 -c '
import statistics, sys
runs = {}
for line in sys.stdin:
    which, wall, user, system = line.split()
    runs.setdefault(which, []).append((int(wall), (float(user) + float(system)) * 1000))
for which, v in sorted(runs.items()):
    walls = [w for w, _ in v]
    cpus = [c for _, c in v]
    print(f"{which}: wall median {statistics.median(walls):.0f} ms (least {min(walls)}), "
          f"cpu median {statistics.median(cpus):.0f} ms (least {min(cpus):.0f}), {len(v)} runs")
'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
