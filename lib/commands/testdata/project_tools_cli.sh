#!/usr/bin/env bash
# End-to-end checks of `init`, `suppress` and `dump-config` through the real program: each case
# runs in a fresh temporary project and compares exit codes, written files and messages.
# A migrated mypy configuration is also compared with mypy itself (Debian's python3-mypy) where it
# is installed.
# Usage: project_tools_cli.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/cli_lib.sh"

lacks() { ! contains "$1" "$2"; }
python=/usr/bin/python3

# --- init -----------------------------------------------------------------------------------
fresh
printf 'x: int = 1\n' >a.py
run init --non-interactive
check "fresh init exits 0" [ "$rc" = 0 ]
check "fresh init writes torvane.toml" [ -f torvane.toml ]
check "fresh init logs the file" contains "$err" "New config written to"
run init --non-interactive
check "second init declines with 1" [ "$rc" = 1 ]
check "second init says why" contains "$err" "is already initialized for torvane; nothing was written"
run init --dry-run
check "dry run on an initialized project is 1" [ "$rc" = 1 ]
check "dry run says already initialized" contains "$err" "is already initialized for torvane"

fresh
printf '[project]\nname = "p"\n# keep me\n' >pyproject.toml
run init --non-interactive
check "pyproject init exits 0" [ "$rc" = 0 ]
check "pyproject keeps its text" contains "$(cat pyproject.toml)" $'[project]\nname = "p"\n# keep me'
check "pyproject gains the table" contains "$(cat pyproject.toml)" "[tool.torvane]"
check "no torvane.toml beside pyproject" [ ! -f torvane.toml ]

fresh
printf 'notes\n' >notes.txt
run init notes.txt --non-interactive
check "init on another file is 1" [ "$rc" = 1 ]
check "init names the allowed files" contains "$err" "Torvane configs must reside in \`torvane.toml\` or \`pyproject.toml\`"
run init missing/dir --non-interactive
check "init on a missing path is 1" [ "$rc" = 1 ]
check "init says the path does not exist" contains "$err" "does not exist"

fresh
printf '[mypy]\nfiles = src\nstrict = True\n' >mypy.ini
printf '{"typeCheckingMode": "off"}\n' >pyrightconfig.json
mkdir src && printf 'def f(x):\n    return x\n' >src/m.py
run init --dry-run --print-config
check "migrating dry run exits 0" [ "$rc" = 0 ]
check "dry run writes nothing" [ ! -f torvane.toml ]
check "dry run prints the migrated mypy settings" contains "$out" 'preset = "legacy"'
run init --migrate-from pyright --print-config
check "print-config migration exits 0" [ "$rc" = 0 ]
check "pyright chosen on request" contains "$(cat torvane.toml)" 'preset = "off"'

fresh
printf '[tool.basedpyright]\nreportAny = "warning"\n' >pyproject.toml
run init --non-interactive --print-config
check "basedpyright table migrated" contains "$err" "Migrating [tool.basedpyright] config from pyproject.toml"

# Module sections keep their case, and what has no equivalent is named once, at the end.
fresh
printf '[mypy]\nplugins = mypy_django_plugin.main\nwarn_unreachable = True\n\n[mypy-cx_Oracle]\nignore_missing_imports = True\n' >mypy.ini
printf 'import cx_Oracle\n' >m.py
run init --non-interactive
check "init with dropped options exits 0" [ "$rc" = 0 ]
check "init keeps the module's case" contains "$(cat torvane.toml)" '"cx_Oracle"'
check "init names the options it drops" contains "$(tail -1 <<<"$err")" "Not migrated: plugins"
run check
check "the migrated ignore matches the module" lacks "$out$err" "missing-import"

# A migrated mypy configuration is judged by mypy itself: on the project's files the migrated
# check reports errors on the lines mypy reports them (excludes read as mypy reads them: `^build/`
# is the top-level directory alone, `_pb2\.py$` any file ending so; per-module sections match
# their modules' files; a section's `disallow_untyped_defs = False` relaxes it; the switches
# that have an error kind here carried over).
fresh
mkdir -p build proto app/build
cat >mypy.ini <<'INI'
[mypy]
exclude = (?x)(^build/|_pb2\.py$)
disallow_untyped_defs = True
warn_unreachable = True
strict_equality = True

[mypy-app.relaxed]
disable_error_code = attr-defined

[mypy-app.partial]
disallow_untyped_defs = False
disallow_incomplete_defs = True
INI
printf 'x: int = "a"\n' >build/gen.py
printf '' >app/__init__.py
printf '' >app/build/__init__.py
printf 'y: int = "b"\n' >app/build/keep.py
printf 'z: int = "c"\n' >proto/foo_pb2.py
printf 'import os\nos.nothing\n' >app/relaxed.py
printf 'def f(x):\n    return x\n' >app/strict.py
printf 'def g(x):\n    return x\n' >app/partial.py
printf 'def h(a: int, b: str) -> bool:\n    return a == b\n' >app/eq.py
printf 'def k(x: int) -> None:\n    raise ValueError(x)\n    print("never")\n' >app/unreach.py
run init --non-interactive
check "init from the mypy project exits 0" [ "$rc" = 0 ]
check "no sub-configuration is said to cover no file" lacks "$err" "covers no files"
check "what a kind cannot keep is named with its reason" \
  contains "$err" "[mypy-app.partial] disallow_incomplete_defs beside disallow_untyped_defs = False"
for kept in warn_unreachable strict_equality; do
  check "$kept is not said to have no equivalent" lacks "$(grep 'Not migrated' <<<"$err")" "$kept"
done
ours=$("$torvane" check --output-format min-text --summary=none 2>/dev/null |
  sed -nE 's/^ERROR ([^:]+):([0-9]+):.*/\1:\2/p' | sort -u)
if $python -c 'import mypy' 2>/dev/null; then
  theirs=$($python -m mypy --no-incremental --cache-dir=/dev/null . 2>/dev/null |
    sed -nE 's/^([^:]+):([0-9]+): error:.*/\1:\2/p' | sort -u)
  [ "$ours" = "$theirs" ] || printf 'torvane:\n%s\nmypy:\n%s\n' "$ours" "$theirs" >&2
  check "the migrated check reports where mypy does" [ "$ours" = "$theirs" ]
else
  echo "project_tools_cli: mypy is not installed; the migrated check compared with its record"
fi
check "the migrated check reports these lines" [ "$ours" = "$(printf '%s\n' app/build/keep.py:1 \
  app/eq.py:2 app/strict.py:1 app/unreach.py:3)" ]

# A mypy configuration in setup.cfg, which the migration does not read, is named.
fresh
printf '[metadata]\nname = p\n\n[mypy]\nstrict = True\n' >setup.cfg
printf 'x = 1\n' >m.py
run check
check "check names the setup.cfg it does not read" \
  contains "$err" "is supported, not \`$dir/setup.cfg\`"
run init --non-interactive
check "init beside a setup.cfg writes a fresh configuration" [ "$rc" = 0 ] && [ -f torvane.toml ]
check "init names the setup.cfg it does not migrate" contains "$err" "The mypy settings in \`$dir/setup.cfg\` are not migrated"

# A torvane.toml that does not parse: the file is named and the run says nothing was checked,
# without first claiming to check with automatic settings.
fresh
printf 'preset = "default"\nbad = [\n' >torvane.toml
printf 'x: int = "a"\n' >m.py
run check
check "a broken torvane.toml exits 1" [ "$rc" = 1 ]
check "a broken torvane.toml: nothing checked, the file named" \
  contains "$err" "Fatal configuration error: nothing was checked, as \`$dir/torvane.toml\` cannot be used"
check "a broken torvane.toml is not said to be replaced" lacks "$err" "auto configuration"
check "a broken torvane.toml checks nothing" lacks "$out$err" "bad-assignment"

# `-o WORD:PATH` with a word that is no format writes the file of the whole name, as documented;
# the run says so, with the format meant when the word is near one.
fresh
printf 'x: int = "a"\n' >m.py
printf 'preset = "default"\n' >torvane.toml
run check -o jsn:out.json --summary=none
check "a near format word is named" contains "$err" "\`jsn\` is not an output format (did you mean \`json\`?)"
check "the output goes to the file of the whole name" [ -s jsn:out.json ]

# A pyright configuration that cannot be read: the run falls back to the basic preset, which
# the hint names; why is a debug line, seen with --verbose.
fresh
printf '{\n  "reportMissingImports": 5\n}\n' >pyrightconfig.json
printf 'x = 1\n' >m.py
run check
check "an unreadable pyrightconfig.json falls back to basic" contains "$err" "No \`torvane.toml\` found — using preset \`basic\`."
check "the failed migration is no warning" lacks "$err" "Failed to migrate nearby mypy/pyright config"
run check --verbose
check "the failed migration is logged at debug level" \
  contains "$err" "Failed to migrate nearby mypy/pyright config; falling back to Basic preset: "
check "its error names the line" contains "$err" "at line 2"

# Pyright's enableTypeIgnoreComments has its counterpart.
fresh
printf '{"enableTypeIgnoreComments": false}\n' >pyrightconfig.json
run init --non-interactive
check "enableTypeIgnoreComments is carried over" contains "$(cat torvane.toml)" 'enabled-ignores = ["torvane"]'
check "enableTypeIgnoreComments is not said to have no equivalent" lacks "$err" "enableTypeIgnoreComments"

fresh
printf '[mypy\n' >mypy.ini
run init --non-interactive
check "broken mypy.ini fails with 1" [ "$rc" = 1 ]
check "broken mypy.ini names the file" contains "$err" "While trying to read mypy config at"
check "broken mypy.ini writes nothing" [ ! -f torvane.toml ]

fresh
printf '{\n  // comment\n  "include": ["src",],\n  "reportMissingImports": "warn",\n}\n' >pyrightconfig.json
run init --non-interactive
check "bad pyright rule level fails" [ "$rc" = 1 ]
check "bad pyright level message" contains "$err" "DiagnosticLevelOrBool"
check "bad pyright config writes nothing" [ ! -f torvane.toml ]

# --- check in an unconfigured project with another checker's configuration ------------------
fresh
printf '[mypy]\nwarn_return_any = True\n' >mypy.ini
printf 'from typing import Any\ndef f(x: Any) -> int:\n    return x\n' >m.py
run check
check "migrated mypy settings apply" contains "$out$err" "no-any-return"
check "hint names the mypy.ini" contains "$err" "using settings imported from your \`mypy.ini\` (preset: legacy)"

fresh
printf '{"venvPath": ".", "reportUnhashable": "error"}\n' >pyrightconfig.json
printf 'x = 1\n' >m.py
run check
check "an on-the-fly migration names what it drops" contains "$err" "Not migrated: venvPath, reportUnhashable."

# An execution environment's own version is not read: the project keeps the default version,
# and init names the key.
fresh
printf '{"executionEnvironments": [{"root": "src", "pythonVersion": "3.11"}]}\n' >pyrightconfig.json
run init --non-interactive
check "init from pyright environments exits 0" [ "$rc" = 0 ]
check "an environment's version is not the project's" lacks "$(cat torvane.toml)" "python-version"
check "an environment's version is named as not migrated" \
  contains "$err" "Not migrated: executionEnvironments[src].pythonVersion"

fresh
printf '{"include": [}\n' >pyrightconfig.json
printf 'x = 1\n' >m.py
run check
check "broken pyrightconfig falls back to basic" contains "$err" "using preset \`basic\`"

# --- check in an unconfigured project whose package has subpackages -------------------------
# The whole package tree is one project, as a flat package is: one configuration, one hint.
fresh
mkdir -p pkg/sub/deep pkg/bin tools
printf '' >pkg/__init__.py
printf 'def size() -> int:\n    return 1\n' >pkg/core.py
printf '' >pkg/sub/__init__.py
printf 'from ..core import size\nn: int = size()\n' >pkg/sub/use.py
printf '' >pkg/sub/deep/__init__.py
printf 'from pkg.sub.use import n\nimport pkg.nothing_here\n' >pkg/sub/deep/leaf.py
printf 'import pkg.core\nprint(pkg.core.size())\n' >pkg/bin/run.py
printf 'x: int = 1\n' >tools/tool.py
run check --output-format min-text pkg
# Every import of the tree resolves, relative or absolute, from a subpackage or from the
# package's folder of scripts; only the missing module is reported.
check "package tree: the one error is found" [ "$(grep -c '^ERROR' <<<"$out")" = 1 ]
check "package tree: the error is the missing module" contains "$out" "pkg/sub/deep/leaf.py:2"
check "package tree gets the hint" contains "$err" "No \`torvane.toml\` found — using preset \`basic\`."
check "package tree hint says how to go on" contains "$err" "Run \`torvane init\` to continue setting up Torvane."
run dump-config pkg
check "package tree: dump-config exits 0" [ "$rc" = 0 ]
check "package tree: dump-config prints one configuration" \
  [ "$(grep -c '^Default configuration' <<<"$out")" = 1 ]
check "package tree: dump-config lists every file" \
  [ "$(grep -c '^    .*\.py$' <<<"$out")" = 7 ]
run check --output-format min-text pkg/sub/deep/leaf.py pkg/bin/run.py
check "files of one tree share the hint" contains "$err" "No \`torvane.toml\` found"
# A folder outside the tree is a project of its own: two configurations, so no single hint.
run check --output-format min-text pkg tools
check "two projects: no hint" lacks "$err" "No \`torvane.toml\` found"
run dump-config pkg tools
check "two projects: two configurations" [ "$(grep -c '^Default configuration' <<<"$out")" = 2 ]

# --- suppress -------------------------------------------------------------------------------
fresh
printf 'preset = "default"\n' >torvane.toml
printf 'def f(x: int) -> str:\n    return x\n\ny: int = "a"\n' >m.py
cp m.py original.py
run suppress
check "suppress exits 0" [ "$rc" = 0 ]
run check m.py
check "check after suppress is clean" [ "$rc" = 0 ]
printf 'def f(x: int) -> int:\n    return x\n\ny: int = 1\n' >fixed.py
# Fix the code but keep the comments, then remove the now-unused ones.
python3 - <<'PY'
import re
text = open("m.py").read()
text = text.replace("-> str:", "-> int:").replace('"a"', "1")
open("m.py", "w").write(text)
PY
run suppress --remove-unused
check "remove-unused exits 0" [ "$rc" = 0 ]
check "remove-unused restores the fixed file" cmp -s m.py fixed.py

fresh
printf 'x = 1\n' >m.py
run suppress --json missing.json
check "missing json is 1" [ "$rc" = 1 ]
printf '[{"path": "m.py", "line": 1}]' >bad.json
run suppress --json bad.json
check "json without name is 1" [ "$rc" = 1 ]
check "json names the missing field" contains "$err" "missing field \`name\`"
check "bad json edits nothing" [ "$(cat m.py)" = "x = 1" ]
printf '[{"path": "m.py", "line": 1, "name": "bad-assignment"}, {"path": "m.py", "line": 1, "name": "reveal-type"}]' >ok.json
run suppress --json ok.json --comment-location same-line
check "json suppress exits 0" [ "$rc" = 0 ]
check "json suppress adds one comment" [ "$(cat m.py)" = "x = 1  # torvane: ignore[bad-assignment]" ]

fresh
printf 'preset = "default"\n' >torvane.toml
printf 'y: int = "a"\n' >m.py
chmod 444 m.py
run suppress
check "read-only file: the command fails" [ "$rc" = 1 ]
# Refused even for root: a file without write bits is never replaced.
check "read-only file is left untouched" [ "$(cat m.py)" = 'y: int = "a"' ]
check "read-only file is reported" contains "$err" "Failed to suppress errors in 1 files:"
check "read-only file is named with the cause" \
  contains "$err" "When writing file \`$dir/m.py\`: the file is read-only"
chmod 644 m.py

# A hard-linked file is left alone too (a rename would split the links), and the run says why.
fresh
printf 'preset = "default"\n' >torvane.toml
printf 'y: int = "a"\n' >m.py
ln m.py other.txt
run suppress
check "hard-linked file: the command fails" [ "$rc" = 1 ]
check "hard-linked file is left untouched" [ "$(cat m.py)" = 'y: int = "a"' ]
check "hard-linked file: the cause is named" contains "$err" "hard links"

# Killed part-way through its writes, every file is the old text or the new one, and no
# temporary file is left.
fresh
printf 'preset = "default"\n' >torvane.toml
for i in $(seq 1 80); do printf 'def f%s() -> str:\n    return %s\n' "$i" "$i" >"m$i.py"; done
mkdir orig && cp m*.py orig/
"$torvane" suppress >/dev/null 2>&1
mkdir done && cp m*.py done/
check "suppress of many files comments every file" \
  [ "$(grep -l 'torvane: ignore' m*.py | wc -l)" = 80 ]
whole=true
interrupted_runs_leave_files_whole 80 "0.2 0.4 0.7 1.0" suppress || whole=false
check "an interrupted suppress leaves every file whole" $whole

# --- dump-config ----------------------------------------------------------------------------
fresh
printf 'project-includes = ["**/*.py"]\npreset = "strict"\n[errors]\nbad-return = "warn"\n' >torvane.toml
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do printf 'x = 1\n' >"f$i.py"; done
run dump-config
check "dump-config exits 0" [ "$rc" = 0 ]
check "dump-config header" contains "$out" "Configuration at \`$dir/torvane.toml\`"
check "dump-config lists ten files" [ "$(grep -c '^    .*f[0-9]*\.py$' <<<"$out")" = 10 ]
check "dump-config counts the rest" contains "$out" "    ...and 2 more"
run dump-config --max-files all --full --output-format json
check "dump-config accepts check options" [ "$rc" = 0 ]
check "dump-config all files" [ "$(grep -c '^    .*f[0-9]*\.py$' <<<"$out")" = 12 ]
check "dump-config settings block" contains "$out" "  Configuration settings (TOML):"
# The settings are shown with the keys of every table sorted, the top level included.
top_keys=$(sed -n '/Configuration settings (TOML):/,/^    \[/s/^    \([a-z][a-z0-9-]*\) = .*/\1/p' <<<"$out")
check "dump-config shows top-level keys" [ "$(wc -l <<<"$top_keys")" -gt 5 ]
check "dump-config sorts top-level keys" env LC_ALL=C sort -c <<<"$top_keys"
error_keys=$(sed -n '/^    \[errors\]$/,/^    $/s/^    \([a-z][a-z0-9-]*\) = .*/\1/p' <<<"$out")
check "dump-config sorts the errors table" env LC_ALL=C sort -c <<<"$error_keys"
run dump-config --max-files 0
check "dump-config rejects 0" [ "$rc" = 2 ]
TORVANE_CONFIG=torvane.toml run dump-config
check "dump-config env suffix" contains "$out" "(from env TORVANE_CONFIG)"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
