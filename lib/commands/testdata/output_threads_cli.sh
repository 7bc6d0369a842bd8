#!/usr/bin/env bash
# A check's output through the real program is the same bytes at 1, 2 and 8 threads, in every
# output format, on standard output and in a file, with the same summary: a project of 30
# modules whose 810 shown diagnostics (errors, `reveal_type`, equal errors of one file) and 360
# suppressed ones are more than one piece of every format's parallel rendering.
# Usage: output_threads_cli.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/cli_lib.sh"

fresh
mkdir pkg
: >pkg/__init__.py
for i in $(seq 1 30); do
  {
    echo "from typing import reveal_type"
    for j in $(seq 1 12); do
      echo "a$j: int = \"s\""
      echo "def f$j() -> str:"
      echo "    return $j"
      echo "b$j = 1 + \"x\"  # torvane: ignore[unsupported-operation]"
    done
    # Equal errors of one file, told apart only by their order.
    echo "c = 1 + \"x\""
    echo "c = 1 + \"x\""
    echo "reveal_type(a1)"
  } >"pkg/m$i.py"
done
printf '[tool.torvane]\n' >pyproject.toml

formats="min-text full-text full-text-with-github json github junit-xml code-climate sarif omit-errors"
for format in $formats; do
  for threads in 1 2 8; do
    "$torvane" --threads "$threads" check --output-format "$format" \
      >"$dir/$format.$threads.out" 2>"$dir/$format.$threads.err" </dev/null
    echo "rc=$?" >>"$dir/$format.$threads.err"
    "$torvane" --threads "$threads" check -o "$format:$dir/$format.$threads.file" \
      >/dev/null 2>&1 </dev/null
  done
  for threads in 2 8; do
    check "$format on standard output at $threads threads" \
      cmp -s "$dir/$format.1.out" "$dir/$format.$threads.out"
    check "$format summary at $threads threads" \
      cmp -s "$dir/$format.1.err" "$dir/$format.$threads.err"
    if [ "$format" != omit-errors ]; then
      check "$format in a file at $threads threads" \
        cmp -s "$dir/$format.1.file" "$dir/$format.$threads.file"
    fi
  done
  if [ "$format" != omit-errors ]; then
    check "$format in a file is what standard output shows" \
      cmp -s "$dir/$format.1.out" "$dir/$format.1.file"
  fi
done
check "the project has more diagnostics than one piece holds" \
  [ "$(wc -l <"$dir/min-text.1.out")" -gt 800 ]
check "the summary counts them" contains "$(cat "$dir/min-text.1.err")" "780 errors (360 suppressed)"

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
