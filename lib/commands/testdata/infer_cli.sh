#!/usr/bin/env bash
# End-to-end checks of `infer` through the real program: each case runs in a fresh temporary
# project and compares exit codes, the edited files and messages. With Debian's Django present,
# a copy of a few of its packages is annotated and checked before and after.
# Usage: infer_cli.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$here/cli_lib.sh"
python=/usr/bin/python3

# Whether NEW is OLD with text inserted only (no byte of OLD changed or dropped).
only_insertions() {
  $python - "$1" "$2" <<'PY'
import difflib, sys
old, new = (open(p, encoding="utf-8").read().splitlines(True) for p in sys.argv[1:3])
def inserted_only(a, b):
    ops = difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes()
    return all(tag in ("equal", "insert") for tag, *_ in ops)
# Lines first, then the characters of each changed block.
for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, old, new, autojunk=False).get_opcodes():
    if tag in ("delete", "replace") and not inserted_only("".join(old[i1:i2]), "".join(new[j1:j2])):
        sys.exit(1)
PY
}

# --- what is written ------------------------------------------------------------------------
fresh
printf 'preset = "default"\n' >torvane.toml
mkdir pkg
printf 'class Widget:\n    class Part:\n        pass\n' >pkg/shapes.py
cat >m.py <<'PY'
"""Module."""
from pkg.shapes import Widget


def count(n=1, label=None, *, sep="-"):
    return n + 1


def widget():
    return Widget()


def part():
    return Widget.Part()


def anything(q):
    return q


def items():
    xs = []
    xs.append(1)
    return xs


class Node:
    def __init__(self, v=2.0):
        self.v = v

    def me(self):
        return self

    def later(self):
        return Later()


class Later:
    pass


def sentinel(x=object(), y=(), z=0):
    z = str(z)
    return z
PY
cp m.py original.py
run infer --dry-run
check "dry run with changes exits 1" [ "$rc" = 1 ]
check "dry run line" contains "$out" "m.py: would add "
check "dry run writes nothing" cmp -s m.py original.py
check "dry run shows the diff" contains "$out" $'-def count(n=1, label=None, *, sep="-"):\n+def count(n: int = 1, label=None, *, sep: str = "-") -> int:'
dry_out=$out
cp m.py m.py.before
run infer
check "infer exits 0" [ "$rc" = 0 ]
# original.py is a copy of m.py: twice the annotations of one file.
one=$(sed -nE 's/.*m\.py: would add ([0-9]+) annotation.*/\1/p' <<<"$dry_out")
check "infer says how many annotations it wrote" \
  contains "$err" "Added $((2 * one)) annotation(s) and 2 import(s) to 2 file(s)"
# What the dry run showed is what was written.
check "the dry run's diff is the run's" \
  contains "$dry_out" "$(diff -u m.py.before m.py | tail -n +3)"
rm m.py.before
text=$(cat m.py)
check "parameter from its default, return after the parameters" \
  contains "$text" 'def count(n: int = 1, label=None, *, sep: str = "-") -> int:'
check "a class of the module it is imported from already needs no import" \
  contains "$text" 'def widget() -> Widget:'
check "a nested class brings its outer class" contains "$text" 'def part() -> Widget.Part:'
check "an Any return is not written" contains "$text" 'def anything(q):'
check "containers are left alone by default" contains "$text" $'    xs = []\n'
check "the return of the list" contains "$text" 'def items() -> list[int]:'
check "__init__ returns None" contains "$text" 'def __init__(self, v: float = 2.0) -> None:'
check "Self is imported from typing" contains "$text" $'"""Module."""\nfrom typing import Self\nfrom pkg.shapes import Widget'
check "a method returning self" contains "$text" 'def me(self) -> Self:'
check "a class not bound yet is named in a string" contains "$text" 'def later(self) -> "Later":'
check "sentinel, empty-tuple and rebound parameters stay bare" \
  contains "$text" 'def sentinel(x=object(), y=(), z=0)'
check "only insertions" only_insertions original.py m.py
check "the result parses" $python -c 'import ast,sys; ast.parse(open("m.py").read())'
cp m.py first.py
run infer
check "a second run exits 0" [ "$rc" = 0 ]
check "a second run changes nothing" cmp -s m.py first.py
run infer --dry-run
check "dry run with nothing to add exits 0" [ "$rc" = 0 ]
check "dry run with nothing to add prints nothing" [ -z "$out" ]

# A parameter annotated from its default that callers (or the body) use otherwise raises new
# errors: it is left bare, the others stay.
fresh
printf 'preset = "default"\n' >torvane.toml
printf 'def show(only=False, width=80):\n    return width\n' >lib.py
printf 'from lib import show\nshow({"a": 1}, 10)\nshow(True)\n' >use.py
run infer
check "infer with a guarded parameter exits 0" [ "$rc" = 0 ]
check "the parameter callers pass a dict to stays bare" \
  [ "$(head -1 lib.py)" = 'def show(only=False, width: int = 80) -> int:' ]
check "the run said why" contains "$err" "Some parameter annotations raised new errors"
run infer --dry-run
check "after the run a dry run finds nothing to add" [ "$rc" = 0 ] && [ -z "$out" ]
run check
check "no new error" [ "$rc" = 0 ]

# Where the configuration leaves unannotated functions unchecked, an annotation would bring the
# errors of their bodies to light: such a function stays bare, also when an error with the same
# message is there already elsewhere.
fresh
printf 'check-unannotated-defs = false\n' >torvane.toml
cat >lib.py <<'PY'
class Base:
    def __init__(self, item=None) -> None:
        self.item = item


class A(Base):
    def __init__(self, label: str):
        super().__init__(label=label)


class B(Base):
    def __init__(self, *items):
        super().__init__(label="x")
PY
run check --output-format min-text --summary=none
errors_before=$(grep -c '^ERROR' <<<"$out")
run infer
check "infer over unchecked bodies exits 0" [ "$rc" = 0 ]
check "the function whose body holds an error stays bare" \
  contains "$(cat lib.py)" $'    def __init__(self, *items):\n'
run check --output-format min-text --summary=none
check "no error brought to light ($errors_before before)" \
  [ "$(grep -c '^ERROR' <<<"$out")" = "$errors_before" ]

fresh
printf 'preset = "default"\n' >torvane.toml
printf 'def items():\n    xs = []\n    xs.append(1)\n    d = {}\n    d["k"] = 1.5\n    full = [1]\n    return xs\n' >m.py
run infer --containers --return-types=false --parameter-types=false
check "containers on request" [ "$(cat m.py)" = $'def items():\n    xs: list[int] = []\n    xs.append(1)\n    d: dict[str, float] = {}\n    d["k"] = 1.5\n    full = [1]\n    return xs' ]

fresh
printf 'preset = "default"\n' >torvane.toml
printf 'from pathlib import PurePath\n' >lib.py
printf 'import lib\ndef p():\n    return lib.PurePath("x")\n' >a.py
printf 'PurePath = 1\nimport lib\ndef p():\n    return lib.PurePath("x")\n' >b.py
run infer --imports=false a.py
check "imports=false: the annotation alone" [ "$(cat a.py)" = $'import lib\ndef p() -> PurePath:\n    return lib.PurePath("x")' ]
printf 'import lib\ndef p():\n    return lib.PurePath("x")\n' >a.py
run infer --imports false a.py
check "imports false, as the next word: the annotation alone" \
  [ "$(cat a.py)" = $'import lib\ndef p() -> PurePath:\n    return lib.PurePath("x")' ]
run infer b.py
check "a name bound to something else: nothing written" \
  [ "$(cat b.py)" = $'PurePath = 1\nimport lib\ndef p():\n    return lib.PurePath("x")' ]
printf 'import lib\ndef p():\n    return lib.PurePath("x")\n' >a.py
run infer a.py
check "an import of the class's own module" [ "$(head -1 a.py)" = "from pathlib import PurePath" ]

# --- files that cannot be written, bad input ------------------------------------------------
fresh
printf 'preset = "default"\n' >torvane.toml
printf 'def f():\n    return 1\n' >ro.py
printf 'def g():\n    return 1\n' >rw.py
printf 'x = 1\n' >nothing.py
chmod 444 ro.py nothing.py
run infer
check "a read-only file fails the command" [ "$rc" = 1 ]
check "the read-only file is named" contains "$err" "When writing file \`$dir/ro.py\`"
check "the read-only file is untouched" [ "$(cat ro.py)" = $'def f():\n    return 1' ]
check "the other file is written" [ "$(head -1 rw.py)" = "def g() -> int:" ]
check "a read-only file with nothing to add is no failure" \
  contains "$err" "Failed to add annotations to 1 file(s)"
chmod 644 ro.py nothing.py

fresh
printf 'preset = \n' >torvane.toml
printf 'def f():\n    return 1\n' >m.py
run infer m.py
check "a broken configuration fails" [ "$rc" != 0 ]
check "a broken configuration writes nothing" [ "$(cat m.py)" = $'def f():\n    return 1' ]
run infer --containers=maybe m.py
check "a bad switch value is a usage error" [ "$rc" = 2 ]

fresh
printf 'preset = "default"\n' >torvane.toml
printf '{"cells": [{"cell_type": "code", "metadata": {}, "outputs": [], "execution_count": null, "source": ["def f():\\n", "    return 1\\n"]}], "metadata": {}, "nbformat": 4, "nbformat_minor": 5}\n' >n.ipynb
cp n.ipynb original.ipynb
run infer n.ipynb
check "a notebook is no failure" [ "$rc" = 0 ]
check "a notebook is left as it is" cmp -s n.ipynb original.ipynb
check "a notebook is named" contains "$err" "Notebooks are not annotated"

# A file over the size cap or not UTF-8 is named and fails the run; the others are written.
fresh
printf 'preset = "default"\n' >torvane.toml
printf 'x = "\xff\xfe"\n' >bad.py
truncate -s 40M big.py
printf 'def g():\n    return 1\n' >rw.py
run infer
check "unreadable files fail infer" [ "$rc" = 1 ]
check "infer names the file that is not UTF-8" contains "$err" "Failed to load \`bad\`"
check "infer names the file over the cap" contains "$err" "Failed to load \`big\`"
check "infer says how many were not read" contains "$err" "Failed to read 2 of 3 file(s)"
check "infer still writes the readable file" [ "$(head -1 rw.py)" = "def g() -> int:" ]
run infer --dry-run bad.py
check "a dry run over an unreadable file fails" [ "$rc" = 1 ]

# Killed part-way through its writes, every file is the old text or the new one.
fresh
printf 'preset = "default"\n' >torvane.toml
for i in $(seq 1 60); do printf 'def f%s(a=1):\n    return a\n' "$i" >"m$i.py"; done
mkdir orig && cp m*.py orig/
"$torvane" infer >/dev/null 2>&1
mkdir done && cp m*.py done/
whole=true
interrupted_runs_leave_files_whole 60 "0.3 0.6 0.9 1.2" infer || whole=false
check "an interrupted infer leaves every file whole" $whole

# --- a copy of a few Django packages ----------------------------------------------------------
django_src=$($python -c 'import os, django; print(os.path.dirname(django.__file__))' 2>/dev/null)
if [ -n "$django_src" ]; then
  fresh
  mkdir django
  (cd "$django_src" && cp -r __init__.py utils dispatch template core "$dir/django/")
  packages="django/utils django/dispatch django/template django/core/paginator.py"
  printf 'preset = "default"\nproject-includes = [%s]\n' \
    "$(printf '"%s", ' $packages | sed 's/, $//')" >torvane.toml
  cp -r django before
  errors() { "$torvane" check --output-format min-text --summary=none 2>/dev/null | grep -c '^ERROR'; }
  n_before=$(errors)
  run infer $packages
  check "infer on Django exits 0" [ "$rc" = 0 ]
  changed=0
  torn=0
  while IFS= read -r f; do
    cmp -s "before/$f" "django/$f" && continue
    changed=$((changed + 1))
    only_insertions "before/$f" "django/$f" || { torn=$((torn + 1)); echo "not insertions: $f" >&2; }
    $python -c 'import ast,sys; ast.parse(open(sys.argv[1]).read())' "django/$f" ||
      torn=$((torn + 1))
  done < <(cd before && find . -name '*.py')
  n_after=$(errors)
  echo "infer_cli: Django: $changed files annotated, check errors $n_before before, $n_after after"
  check "Django files changed only by insertions that parse" [ "$torn" = 0 ] && [ "$changed" -gt 20 ]
  check "Django error count not raised ($n_before -> $n_after)" [ "$n_after" -le "$n_before" ]
  cp -r django first
  run infer $packages
  check "a second run on Django changes nothing" diff -rq first django
fi

lacks() { [[ "$1" != *"$2"* ]]; }

# A name the target Python does not have yet is not imported where the file would run it.
fresh
printf 'preset = "default"\npython-version = "3.10"\n' >torvane.toml
printf 'class Node:\n    def me(self):\n        return self\n' >m.py
run infer
check "infer for an older Python exits 0" [ "$rc" = 0 ]
check "Self is not imported for Python 3.10" lacks "$(cat m.py)" "import Self"
check "a method returning self stays bare for Python 3.10" contains "$(cat m.py)" "def me(self):"

# Where the module runs the annotation before 3.10 (or 3.9), `X | Y` (or `list[int]`) is
# written as a string.
fresh
printf 'preset = "default"\npython-version = "3.8"\n' >torvane.toml
printf 'def f(x=1):\n    if x > 3:\n        return None\n    return [x]\n' >m.py
run infer
check "infer for Python 3.8 exits 0" [ "$rc" = 0 ]
check "newer syntax inside a string for Python 3.8" \
  [ "$(head -1 m.py)" = 'def f(x: int = 1) -> "list[int] | None":' ]

# --- real packages: every module still imports -----------------------------------------------
# Python runs each module of a copy of the package before and after `infer` (annotations are
# evaluated when a `def` runs): no module that imported before fails after. The configuration
# names the interpreter's version, as a user's would.
py_version=$($python -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')
import_all() { # root package: prints one line per module that fails to import
  $python - "$1" "$2" <<'PY'
import contextlib, importlib, io, os, pkgutil, sys
root, pkg = sys.argv[1], sys.argv[2]
sys.path.insert(0, root)
sys.dont_write_bytecode = True
names = [pkg]
if os.path.isdir(os.path.join(root, pkg)):
    names += [m.name for m in pkgutil.walk_packages([os.path.join(root, pkg)], pkg + ".",
                                                    onerror=lambda name: None)]
for name in names:
    if name.endswith("__main__"):
        continue
    try:
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(io.StringIO()):
            importlib.import_module(name)
    except BaseException as e:
        print(f"{name}: {type(e).__name__}: {e}")
PY
}
for package in hyperlink cachetools blinker constantly dateutil argcomplete automat six; do
  src=/usr/lib/python3/dist-packages/$package
  [ -e "$src" ] || [ -e "$src.py" ] || continue
  fresh
  mkdir project before after
  if [ -d "$src" ]; then cp -r "$src" project/; else cp "$src.py" project/; fi
  find project -name __pycache__ -prune -exec rm -rf {} +
  cp -r project/. before/
  import_all before "$package" | sort >imports_before
  cd project || exit 1
  printf 'preset = "default"\npython-version = "%s"\n' "$py_version" >torvane.toml
  run infer
  check "infer on $package exits 0" [ "$rc" = 0 ]
  run infer --dry-run
  check "a dry run after infer on $package finds nothing" [ "$rc" = 0 ]
  cd .. || exit 1
  rm project/torvane.toml
  # A package whose functions are typed by signature comments has nothing left to annotate.
  if ! grep -rqE '#[[:space:]]*type:[[:space:]]*\(' before; then
    check "infer on $package annotated something" [ -n "$(diff -r before project)" ]
  fi
  cp -r project/. after/
  import_all after "$package" | sed 's|/after/|/before/|g' | sort >imports_after
  new=$(comm -13 imports_before imports_after)
  [ -z "$new" ] || echo "modules of $package that no longer import:"$'\n'"$new" >&2
  check "every module of $package still imports" [ -z "$new" ]
done

# --- a package without a configuration of its own ---------------------------------------------
# Annotating a parameter can change how an error the file already had prints the function (its
# type narrower): the errors of each kind in each file are not more than before.
if [ -d /usr/lib/python3/dist-packages/pyparsing ]; then
  fresh
  cp -r /usr/lib/python3/dist-packages/pyparsing pyparsing
  find pyparsing -name __pycache__ -prune -exec rm -rf {} +
  printf '[project]\nname = "p"\n' >pyproject.toml
  cp -r pyparsing before
  per_kind() { "$torvane" check pyparsing --output-format min-text --summary=none 2>/dev/null |
    sed -nE 's/^ERROR ([^:]*):.*\[([a-z-]+)\]$/\1 \2/p' | sort | uniq -c; }
  per_kind >kinds_before
  run infer pyparsing
  check "infer on pyparsing exits 0" [ "$rc" = 0 ]
  per_kind >kinds_after
  check "infer on pyparsing adds no error" diff kinds_before kinds_after
  check "infer on pyparsing annotated something" [ -n "$(diff -rq before pyparsing)" ]
  check "infer on pyparsing: every file compiles" \
    env PYTHONPYCACHEPREFIX="$dir/.pycache" $python -m py_compile $(find pyparsing -name '*.py')
fi

# --- unannotated packages: no new error, and every file still compiles ------------------------
# Annotations must hold for every call the project makes (a parameter its callers pass other
# types to stays bare), and imports the target Python lacks stay out of the runtime.
for package in sqlparse httplib2; do
  src=/usr/lib/python3/dist-packages/$package
  [ -d "$src" ] || continue
  fresh
  cp -r "$src" "$package"
  find "$package" -name __pycache__ -prune -exec rm -rf {} +
  printf 'preset = "default"\nproject-includes = ["%s"]\n' "$package" >torvane.toml
  cp -r "$package" before
  shown() { "$torvane" check --output-format min-text --summary=none 2>/dev/null | grep '^ERROR' |
    sed -E 's/:[0-9]+:[0-9]+(-[0-9]+(:[0-9]+)?)?:? / /' | sort; }
  shown >errors_before
  run infer
  check "infer on $package exits 0" [ "$rc" = 0 ]
  shown >errors_after
  new=$(comm -13 errors_before errors_after)
  [ -z "$new" ] || echo "new errors on $package:"$'\n'"$new" >&2
  check "infer on $package adds no error" [ -z "$new" ]
  check "infer on $package annotated something" [ -n "$(diff -rq before "$package")" ]
  check "infer on $package: every file compiles" \
    env PYTHONPYCACHEPREFIX="$dir/.pycache" $python -m py_compile $(find "$package" -name '*.py')
  check "infer on $package: no unsolved type in messages" lacks "$err" "@_"
done

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
