#!/usr/bin/env bash
# `torvane snippet` end to end: the code argument or standard input, the configuration it is
# checked under, and the exit codes.
# Usage: snippet_cli.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/cli_lib.sh"

stdin_run() { # input, args...: like run, with the input on standard input
  local input=$1
  shift
  out=$(printf '%b' "$input" | "$torvane" "$@" 2>"$dir/.stderr")
  rc=$?
  err=$(cat "$dir/.stderr")
}

fresh
printf '' >torvane.toml
run snippet --output-format min-text 'x: int = "a"'
check "a type error of the code argument fails" [ "$rc" = 1 ]
check "the error names the snippet" contains "$out" 'snippet:1:10'
check "the error is the assignment's" contains "$out" 'bad-assignment'
run snippet --output-format json 'x: int = "a"'
check "the output format is the one asked for" contains "$out" '"name": "bad-assignment"'

# A lone "-", white space around it included, reads standard input; anything else is code.
stdin_run 'x: int = 1\n' snippet -
check "standard input is checked" [ "$rc" = 0 ]
stdin_run 'x: int = "a"\n' snippet --output-format min-text -
check "errors of standard input are shown" contains "$out" 'snippet:1:10'
for spaced in ' - ' $'\t-\n' $'\xc2\xa0-\xe2\x80\x83'; do
  stdin_run 'x: int = "a"\n' snippet --output-format min-text "$spaced"
  check "a hyphen in white space ($(printf '%q' "$spaced")) reads standard input" \
    contains "$out" 'snippet:1:10'
done
stdin_run 'x: int = "a"\n' snippet --output-format min-text -- '-x'
check "-x is code" contains "$out" 'unknown-name'
lacks_stdin() { ! contains "$out" 'bad-assignment'; }
check "-x does not read standard input" lacks_stdin

# Standard input that is not UTF-8 (a stray byte, an overlong form, a surrogate) is refused.
for bad in 'x = "\xff"\n' 'x = "\xc0\xaf"\n' 'x = "\xed\xa0\x80"\n'; do
  stdin_run "$bad" snippet -
  check "input $(printf '%q' "$bad") fails with 1" [ "$rc" = 1 ]
  check "input $(printf '%q' "$bad") is named as unreadable" \
    contains "$err" 'Failed to read input from stdin: '
  check "input $(printf '%q' "$bad") is not checked" [ -z "$out" ]
done

# Without any configuration the default settings hold, with the overrides of the command line.
fresh
run snippet --output-format min-text 'def f(x) -> None: ...'
check "the default settings leave an unannotated parameter alone" [ "$rc" = 0 ]
run snippet --output-format min-text --error implicit-any-parameter 'def f(x) -> None: ...'
check "an override of the command line holds" contains "$out" 'implicit-any-parameter'

run snippet --config missing.toml 'x = 1'
check "a missing --config file fails" [ "$rc" != 0 ]
check "a missing --config file is named" contains "$err" 'missing.toml'

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
