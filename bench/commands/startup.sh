#!/usr/bin/env bash
# Start-up of `check` on a one-line project: the median wall time of RUNS runs, with the
# interpreter asked every run (cold: the kept answers removed before each run) and read from
# the answer the previous run kept (warm), beside the machine's load. The interpreter is the
# `python3` found on PATH unless one is given (a version manager's shim is the usual case on a
# developer's machine). Run by hand, never in CI.
# Usage: bench/commands/startup.sh TORVANE_BINARY [INTERPRETER=$(command -v python3)] [RUNS=10]
set -euo pipefail
torvane=$(realpath "$1")
python=${2:-$(command -v python3)}
runs=${3:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project"
echo 'x: int = 1' >"$work/project/a.py"
touch "$work/project/torvane.toml"
export XDG_CACHE_HOME="$work/cache"
cd "$work/project"
median_ms() {
  local times=() start end
  for _ in $(seq "$runs"); do
    $1
    start=$(date +%s%N)
    "$torvane" check a.py --python-interpreter-path "$python" --summary=none >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(((end - start) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{t[NR] = $1} END {
    print (NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2) }'
}
cold() { rm -rf "$XDG_CACHE_HOME"; }
warm() { :; }
"$torvane" check a.py --python-interpreter-path "$python" --summary=none >/dev/null 2>&1
echo "interpreter: $python; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cold start (interpreter asked): $(median_ms cold) ms (median of $runs)"
echo "warm start (kept answer read):  $(median_ms warm) ms (median of $runs)"
