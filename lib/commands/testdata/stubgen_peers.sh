#!/usr/bin/env bash
# `stubgen` judged by the checkers that read stubs: the stubs of the fixture package in
# stubgen_peers/ (re-exports, names bound under `try`/`except` and `if`/`else`, names bound twice,
# unannotated overrides of what base classes here and in another module declare)
# must check without error under mypy (Debian's python3-mypy) and pyright, together with a module
# that imports the package's names as its users do. Each checker that is not installed is
# skipped, saying so.
# Usage: stubgen_peers.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/cli_lib.sh"

python=/usr/bin/python3
fresh
cp -r "$here/stubgen_peers/pkg" pkg
printf '[project]\nname = "peers"\n' >pyproject.toml
run stubgen pkg -o stubs/pkg
check "stubgen on the fixture exits 0" [ "$rc" = 0 ]
cp "$here/stubgen_peers/use.py" stubs/
cd stubs || exit 1
if $python -c 'import mypy' 2>/dev/null; then
  mypy_out=$($python -m mypy --no-incremental --cache-dir=/dev/null use.py pkg 2>&1)
  check "mypy accepts the stubs" [ $? = 0 ]
  grep -q ': error:' <<<"$mypy_out" && echo "$mypy_out" >&2
else
  echo "stubgen_peers: mypy is not installed; its check skipped"
fi
if command -v pyright >/dev/null 2>&1; then
  printf '{"include": ["use.py", "pkg"]}\n' >pyrightconfig.json
  pyright_out=$(pyright 2>&1)
  check "pyright accepts the stubs" [ $? = 0 ]
  grep -q ' - error' <<<"$pyright_out" && echo "$pyright_out" >&2
else
  echo "stubgen_peers: pyright is not installed; its check skipped"
fi
echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
