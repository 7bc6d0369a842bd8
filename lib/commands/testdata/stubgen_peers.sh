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
lacks() { ! contains "$1" "$2"; }

python=/usr/bin/python3
fresh
cp -r "$here/stubgen_peers/pkg" pkg
printf '[project]\nname = "peers"\n' >pyproject.toml
run stubgen pkg -o stubs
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
# A package marked py.typed whose modules star-import each other, stubbed alone into the output
# directory (the stubs go to out/typedpkg/, where checkers find the package), in a configured
# project (returns are inferred). Judged by mypy, pyright and mypy's stubtest against the
# running package.
fresh
cp -r "$here/stubgen_peers/typedpkg" typedpkg
printf 'skip-interpreter-query = true\n' >torvane.toml
run stubgen typedpkg -o out
check "stubgen on typedpkg exits 0" [ "$rc" = 0 ]
check "a single package is stubbed under its own name" [ -f out/typedpkg/__init__.pyi ]
grammar=$(cat out/typedpkg/grammar.pyi 2>/dev/null)
check "a None default widens a narrower annotation" contains "$grammar" "marker: str | None = None"
check "literal defaults give their class" \
  contains "$grammar" 'strict: bool = False, depth: int = 0, ratio: float = -1.5, name: str = "x"'
check "a generator is written with every type argument" \
  contains "$grammar" "Generator[Word, None, None]"
check "typing's Literal is not imported over the star-imported class" \
  [ "$(grep -c 'import.*\bLiteral\b' out/typedpkg/grammar.pyi)" = 0 ]
check "the private name another module imports is kept" \
  grep -q '^_registry' out/typedpkg/words.pyi
check "a private override of an abstract method is kept" contains "$grammar" "def _buffer_encode("
check "a module's implicit globals are not declared again" lacks "$grammar" "__package__"
check "a generic function's parameters are not named out of scope" \
  contains "$grammar" "wraps: Callable[..., Incomplete]"
cp "$here/stubgen_peers/use_typed.py" out/
cd out || exit 1
if $python -c 'import mypy' 2>/dev/null; then
  mypy_out=$($python -m mypy --no-incremental --cache-dir=/dev/null use_typed.py typedpkg 2>&1)
  check "mypy accepts the typedpkg stubs" [ $? = 0 ]
  grep -q ': error:' <<<"$mypy_out" && echo "$mypy_out" >&2
  stubtest_out=$(cd "$dir" && MYPYPATH=out PYTHONPATH="$dir" $python -m mypy.stubtest typedpkg \
    --concise 2>&1)
  check "stubtest finds nothing in the typedpkg stubs" [ $? = 0 ]
  [ -z "$stubtest_out" ] || echo "$stubtest_out" >&2
fi
if command -v pyright >/dev/null 2>&1; then
  printf '{"include": ["use_typed.py", "typedpkg"]}\n' >pyrightconfig.json
  pyright_out=$(pyright 2>&1)
  check "pyright accepts the typedpkg stubs" [ $? = 0 ]
  grep -q ' - error' <<<"$pyright_out" && echo "$pyright_out" >&2
fi

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
