#!/usr/bin/env bash
# Start-up cost of `torvane check` on a project of one small file: the median wall time of
# several runs, with and without the interpreter query, and the phases the check's own
# timing log reports.
#   bench/state/check_startup.sh [build/bin/torvane] [runs]
set -euo pipefail
torvane=$(realpath "${1:-build/bin/torvane}")
runs=${2:-9}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'x: int = 1\n' > "$dir/one.py"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {
  local label=$1
  shift
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    (cd "$dir" && "$torvane" check --summary=none "$@" one.py >/dev/null 2>&1) || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
  done | median | xargs printf '%-40s %6s ms (median of %s runs)\n' "$label" "$runs"
}

measure "check one.py" 
measure "check one.py --skip-interpreter-query" --skip-interpreter-query
measure "check one.py --python-version 3.12 (no query)" --skip-interpreter-query --python-version 3.12
echo "phases of one run (TORVANE_LOG=debug):"
(cd "$dir" && TORVANE_LOG=debug "$torvane" check --summary=full one.py 2>&1 >/dev/null |
  grep -iE "took|listing|stdlib|interpreter" | head -20) || true
