#!/usr/bin/env bash
# `coverage report` against `check` on projects of N one-line modules, for each N given: the
# wall time of each (one run; the machine's load printed beside). Goal: doubling N at most 2.2x
# the time of `coverage report`, which stays within a small multiple of `check`'s. Run by hand,
# never in CI.
# Usage: bench/commands/coverage_scale.sh TORVANE_BINARY [N...] (default 10000 20000 40000 80000)
set -euo pipefail
torvane=$(realpath "$1")
shift
sizes=("$@")
[ $# -gt 0 ] || sizes=(10000 20000 40000 80000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wall_ms() {
  local start end
  start=$(date +%s%N)
  "$torvane" "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
printf '%8s %12s %10s  %s\n' modules report_ms check_ms load
for n in "${sizes[@]}"; do
  rm -rf "$work/p" && mkdir -p "$work/p/pkg"
  printf 'skip-interpreter-query = true\n' >"$work/p/torvane.toml"
  (cd "$work/p/pkg" && for i in $(seq 1 "$n"); do echo 'def f(x: int) -> int: return x' >"m$i.py"; done)
  cd "$work/p"
  printf '%8s %12s %10s  %s\n' "$n" "$(wall_ms coverage report pkg)" "$(wall_ms check pkg)" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
done
