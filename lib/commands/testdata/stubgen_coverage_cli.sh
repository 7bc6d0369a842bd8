#!/usr/bin/env bash
# End-to-end checks of `stubgen` and `coverage` through the real program: each case runs in a
# fresh temporary project and compares exit codes, written files and messages.
# Usage: stubgen_coverage_cli.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/cli_lib.sh"

# --- stubgen --------------------------------------------------------------------------------
fresh
mkdir -p src/pkg/sub
printf 'def f(x: int) -> int:\n    return x\n' >src/pkg/a.py
printf 'class C:\n    def m(self) -> None: ...\n' >src/pkg/sub/b.py
printf '"""Package."""\n' >src/pkg/__init__.py
run stubgen src/pkg/a.py src/pkg/sub/b.py src/pkg/__init__.py -o stubs/out
check "stubgen exits 0" [ "$rc" = 0 ]
# Each stub stands where its module's name puts it: pkg is a package, pkg/sub a directory of it.
check "stubgen mirrors the layout" [ -f stubs/out/pkg/a.pyi ] && [ -f stubs/out/pkg/sub/b.pyi ]
check "stubgen writes the package stub" [ "$(cat stubs/out/pkg/__init__.pyi; echo .)" = $'\n.' ]
check "stubgen stub text" [ "$(cat stubs/out/pkg/a.pyi)" = "def f(x: int) -> int: ..." ]
printf 'old\n' >stubs/out/pkg/a.pyi
run stubgen src/pkg/a.py -o stubs/out
check "stubgen overwrites a stub" [ "$(cat stubs/out/pkg/a.pyi)" = "def f(x: int) -> int: ..." ]
check "no temporary files are left" [ "$(ls -A stubs/out/pkg | tr '\n' ' ')" = "__init__.pyi a.pyi sub " ]
run stubgen src/pkg -o whole
check "a package named alone is stubbed under its name" \
  [ -f whole/pkg/__init__.pyi ] && [ -f whole/pkg/a.pyi ] && [ -f whole/pkg/sub/b.pyi ]
mkdir -p loose && printf 'x = 1\n' >loose/m.py
run stubgen loose/m.py -o single
check "a module outside any package lands at the top" [ -f single/m.pyi ]

fresh
printf '[project]\n' >pyproject.toml
mkdir empty
run stubgen 'empty/*.py' -o out
check "stubgen with no matching files fails with 1" [ "$rc" = 1 ]
check "stubgen says nothing matched" contains "$err" "No Python files matched pattern"
check "stubgen with no files writes nothing" [ ! -e out ]

fresh
printf 'x = 1\n' >a.py
printf 'not a directory\n' >blocker
run stubgen a.py -o blocker/out
check "stubgen into a file fails with 1" [ "$rc" = 1 ]
check "stubgen names the directory" contains "$err" "When creating directory"
run stubgen a.py --python-version nonsense
check "stubgen rejects a bad override with 2" [ "$rc" = 2 ]
check "stubgen wrote nothing for bad input" [ ! -e out ]

# Many stubs are synchronised to stable storage a group at a time, not one by one.
if command -v strace >/dev/null; then
  fresh
  printf '' >torvane.toml
  mkdir src
  for i in $(seq 1 300); do printf 'def f(x: int) -> int:\n    return x\n' >"src/m$i.py"; done
  strace -f -qq -c -e trace=fsync,fdatasync,syncfs -o "$dir/.syncs" "$torvane" stubgen src -o out \
    >/dev/null 2>&1
  check "stubgen of 300 files writes them all" [ "$(ls out | wc -l)" = 300 ]
  syncs=$(awk '$NF ~ /^(fsync|fdatasync|syncfs)$/ { n += $(NF - 1) } END { print n + 0 }' "$dir/.syncs")
  check "stubgen of 300 files synchronises a few times ($syncs)" [ "$syncs" -le 10 ]
  check "stubgen of 300 files leaves no temporary file" [ -z "$(ls -A out | grep tmp)" ]
fi

# --- coverage report ------------------------------------------------------------------------
fresh
cat >m.py <<'PY'
from typing import Any
def f(x: int, y) -> None: ...
def g(a: Any) -> int: return 1
class C:
    def m(self, v: int) -> int: return v
    @property
    def p(self) -> int: return 1
x = f(1, 2)
y = 1  # type: ignore[misc]
PY
run coverage report m.py
check "coverage report exits 0" [ "$rc" = 0 ]
check "report is JSON with the schema" python3 -c 'import json,sys; d=json.loads(sys.argv[1]); assert d["schema_version"]=="0.2"' "$out"
summary=$(python3 -c 'import json,sys; s=json.loads(sys.argv[1])["summary"]; print(s["n_typable"],s["n_typed"],s["n_any"],s["n_untyped"],s["n_functions"],s["n_methods"],s["n_properties"],s["n_classes"],s["n_attrs"],s["n_type_ignores"])' "$out")
check "report counts ($summary)" [ "$summary" = "9 6 1 2 2 1 1 1 2 1" ]
check "report names the suppression tool" contains "$out" '"kind": "type"'
run coverage report m.py --module renamed
check "--module renames" contains "$out" '"name": "renamed.f"'
run coverage report m.py --module renamed --public-only
check "--module with --public-only is 1" [ "$rc" = 1 ]
check "--module with --public-only message" contains "$err" "--module and --public-only cannot be combined"
check "conflict writes no report" [ -z "$out" ]
run report m.py
check "deprecated report runs" [ "$rc" = 0 ]
check "deprecated report warns" contains "$err" "warning: \`torvane report\` is deprecated; use \`torvane coverage report\` instead"
run coverage report m.py --prefer-stubs maybe
check "--prefer-stubs takes true or false" [ "$rc" = 2 ]
run coverage report m.py --site-packages-path does/not/exist
check "a missing site-packages path is 1" [ "$rc" = 1 ]

# --- coverage check -------------------------------------------------------------------------
run coverage check m.py
check "check below 100 fails" [ "$rc" = 1 ]
check "check prints the findings" contains "$out" "\`m.f\` is not fully typed"
check "check prints the gate" contains "$err" "type coverage 77.78% (7 of 9 typable) is below the 100.00% threshold"
run coverage check m.py --fail-under 70
check "check at 70 passes" [ "$rc" = 0 ]
check "check says INFO" contains "$err" "INFO type coverage 77.78% (7 of 9 typable)"
run coverage check m.py --fail-under 70 --strict
check "strict counts Any against" contains "$err" "strict type coverage 66.67% (6 of 9 typable)"
check "strict reports the Any-only function" contains "$out" "\`m.g\` is not fully typed"
# A threshold out of range is the command's error (1), given before anything is analysed.
run coverage check m.py --fail-under 100.5
check "out-of-range threshold is the command's error" [ "$rc" = 1 ]
check "out-of-range threshold says why" contains "$err" "between 0 and 100"
check "threshold message" contains "$err" "--fail-under must be between 0 and 100, got 100.5"
check "out-of-range threshold analyses nothing" [ -z "$out" ]
for v in -1 150 nan 1e3 1e999; do
  run coverage check m.py "--fail-under=$v"
  check "threshold $v is the command's error" [ "$rc" = 1 ]
  check "threshold $v is named" contains "$err" "between 0 and 100, got"
done
run coverage check m.py --fail-under 1e3
check "a threshold is written in its shortest form" contains "$err" "got 1000"
# Without exponent notation, whatever the size; the values without digits by their names.
for pair in "1e20=100000000000000000000" "-1e-7=-0.0000001" "nan=NaN" "1e999=inf"; do
  run coverage check m.py "--fail-under=${pair%%=*}"
  check "threshold ${pair%%=*} is written as ${pair#*=}" contains "$err" "got ${pair#*=}"
done
run coverage check m.py --fail-under abc
check "non-numeric threshold is 2" [ "$rc" = 2 ]
run coverage check m.py --fail-under 0 --output-format json
check "json findings" python3 -c 'import json,sys; json.loads(sys.argv[1])' "$out"

fresh
printf 'class C: ...\n' >only_classes.py
run coverage check only_classes.py
check "nothing typable passes at 100" [ "$rc" = 0 ]
check "nothing typable reads 100.00%" contains "$err" "type coverage 100.00% (0 of 0 typable)"

# --- files that cannot be read ---------------------------------------------------------------
# Over the size cap or not UTF-8: each tool names the file and fails; the others' work stands.
fresh
printf '' >torvane.toml
printf 'x = "\xff\xfe"\n' >bad.py
truncate -s 40M big.py
printf 'def f(x: int) -> int:\n    return x\n' >good.py
for unread in bad.py big.py; do
  run stubgen "$unread" good.py -o out
  check "stubgen of an unreadable $unread fails" [ "$rc" = 1 ]
  check "stubgen names the unreadable $unread" contains "$err" "Failed to load \`${unread%.py}\`"
  check "stubgen writes no stub for $unread" [ ! -e "out/${unread%.py}.pyi" ]
  check "stubgen still writes the readable file's stub" [ -s out/good.pyi ]
  run coverage check "$unread" good.py
  check "coverage check of an unreadable $unread fails" [ "$rc" = 1 ]
  check "coverage check names the unreadable $unread" contains "$err" "Failed to load \`${unread%.py}\`"
  check "coverage check says the counts leave it out" contains "$err" "Failed to read 1 file(s)"
  run coverage report "$unread"
  check "coverage report of an unreadable $unread fails" [ "$rc" = 1 ]
  check "coverage report names the unreadable $unread" contains "$err" "Failed to load \`${unread%.py}\`"
done
check "the file over the cap is said to be" contains "$err" "larger than"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
