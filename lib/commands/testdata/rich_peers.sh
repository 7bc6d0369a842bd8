#!/usr/bin/env bash
# `stubgen` and `coverage report` on a copy of Debian's rich, beside the peers that judge them:
#   - the stubs must check without error, and mypy's stubtest (Debian's python3-mypy) must find
#     nothing in them against the running module beyond the findings recorded in
#     rich_stubtest_allowlist.txt (each with the reason it is not ours to fix);
#   - `coverage report` is written next to `pyright --verifytypes rich --outputjson` in
#     $TORVANE_PEERS_OUT (when set), for the side-by-side record.
# Skipped (exit 0, saying so) where rich, mypy or pyright is not installed.
# Usage: rich_peers.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/cli_lib.sh"

python=/usr/bin/python3
rich_src=$($python -c 'import os, rich; print(os.path.dirname(rich.__file__))' 2>/dev/null)
if [ -z "$rich_src" ] || ! $python -c 'import mypy.stubtest' 2>/dev/null; then
  echo "rich_peers: Debian's rich or mypy is not installed; skipped"
  echo "0 passed, 0 failed"
  exit 0
fi

fresh
cp -r "$rich_src" rich
printf '[project]\nname = "peers"\n' >pyproject.toml
run stubgen rich -o stubs
check "stubgen on rich exits 0" [ "$rc" = 0 ]
check "stubgen on rich writes every module" \
  [ "$(find rich -name '*.py' | wc -l)" = "$(find stubs/rich -name '*.pyi' | wc -l)" ]
# Interrupted half-way (a second run into fresh stubs), every file written is whole and no
# temporary file is left: each stub is that of the complete run.
"$torvane" stubgen rich -o partial >/dev/null 2>&1 &
pid=$!
# As soon as the first stub is there, while the others are still to come.
for _ in $(seq 600); do
  [ -n "$(find partial -name '*.pyi' 2>/dev/null | head -1)" ] && break
  sleep 0.05
done
kill -TERM "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
whole=true
if [ -d partial/rich ]; then
  while IFS= read -r f; do
    cmp -s "partial/rich/$f" "stubs/rich/$f" || { whole=false; echo "not whole: $f" >&2; }
  done < <(cd partial/rich && find . -type f)
fi
written=$(find partial -type f 2>/dev/null | wc -l)
check "an interrupted stubgen leaves only whole stubs ($written written)" $whole
echo "rich_peers: the interrupted stubgen had written $written stubs"

# The stubs as a project of their own, with Debian's interpreter (rich's dependencies are
# Debian's too): no error.
(cd stubs && printf '[project]\nname = "stubs"\n' >pyproject.toml)
run check stubs --python-interpreter-path $python --output-format min-text --summary=none
check "the stubs check without error ($(grep -c ' ERROR ' <<<"$out") errors)" [ "$rc" = 0 ]
[ "$rc" = 0 ] || head -20 <<<"$out" >&2
rm stubs/pyproject.toml

stubtest() {
  (cd "$dir" && MYPYPATH=stubs $python -m mypy.stubtest rich --concise \
    --mypy-config-file "$here/rich_stubtest_mypy.ini" "$@" 2>&1)
}
out=$(stubtest --allowlist "$here/rich_stubtest_allowlist.txt")
rc=$?
check "stubtest finds nothing beyond the recorded findings" [ "$rc" = 0 ]
[ "$rc" = 0 ] || head -40 <<<"$out" >&2
if [ -n "${TORVANE_PEERS_OUT:-}" ]; then
  mkdir -p "$TORVANE_PEERS_OUT"
  stubtest >"$TORVANE_PEERS_OUT/stubtest_rich.txt"
fi

run coverage report rich --python-interpreter-path $python
check "coverage report on rich exits 0" [ "$rc" = 0 ]
check "coverage report on rich is JSON" $python -c 'import json,sys; json.load(sys.stdin)' <<<"$out"
if [ -n "${TORVANE_PEERS_OUT:-}" ]; then
  mkdir -p "$TORVANE_PEERS_OUT"
  printf '%s\n' "$out" >"$TORVANE_PEERS_OUT/torvane_coverage_rich.json"
  run coverage report rich --public-only --python-interpreter-path $python
  printf '%s\n' "$out" >"$TORVANE_PEERS_OUT/torvane_coverage_rich_public.json"
  if command -v pyright >/dev/null; then
    # pyright finds the package through the `python` on PATH: Debian's, where rich lives.
    mkdir -p "$work/bin" && ln -sf $python "$work/bin/python" && ln -sf $python "$work/bin/python3"
    (cd "$work" && PATH="$work/bin:$PATH" pyright --verifytypes rich --outputjson \
      >"$TORVANE_PEERS_OUT/pyright_verifytypes_rich.json" 2>/dev/null)
  fi
fi

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
