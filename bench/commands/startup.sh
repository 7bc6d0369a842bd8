#!/usr/bin/env bash
# Start-up of `check` on a one-line project: wall time per run, averaged over RUNS runs, with
# the interpreter asked every run (cold: the kept answers removed before
# each run) and read from the answer the previous run kept (warm). Run by hand, never in CI.
# Usage: bench/commands/startup.sh TORVANE_BINARY [INTERPRETER=/usr/bin/python3] [RUNS=20]
set -euo pipefail
torvane=$(realpath "$1")
python=${2:-/usr/bin/python3}
runs=${3:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project"
echo 'x: int = 1' >"$work/project/a.py"
touch "$work/project/torvane.toml"
export XDG_CACHE_HOME="$work/cache"
cd "$work/project"
wall() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do
    $1
    "$torvane" check a.py --python-interpreter-path "$python" --summary=none >/dev/null 2>&1
  done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000000))
}
cold() { rm -rf "$XDG_CACHE_HOME"; }
warm() { :; }
"$torvane" check a.py --python-interpreter-path "$python" --summary=none >/dev/null 2>&1
echo "cold start (interpreter asked): $(wall cold) ms per run"
echo "warm start (kept answer read):  $(wall warm) ms per run"
