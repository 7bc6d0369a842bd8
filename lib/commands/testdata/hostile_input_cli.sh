#!/usr/bin/env bash
# End-to-end checks of input a hostile or unlucky user gives the real program: special files
# where a file is read, files `suppress` must not rewrite or must edit through a link, a
# directory link out of the project, and `check --watch` following its configuration and new
# directories. Each case runs in a fresh temporary project; nothing may hang (every run has a
# time limit) and every refusal says why.
# Usage: hostile_input_cli.sh TORVANE_BINARY
set -uo pipefail
torvane=$(realpath "$1")
work=$(mktemp -d)
watcher=
trap '[ -n "$watcher" ] && kill "$watcher" 2>/dev/null; rm -rf "$work"' EXIT

source "$(dirname "$0")/cli_lib.sh"

lacks() { ! contains "$1" "$2"; }

limited() { # args...: like run, killed after 60 seconds (rc 124)
  out=$(timeout 60 "$torvane" "$@" 2>"$dir/.stderr" </dev/null)
  rc=$?
  err=$(cat "$dir/.stderr")
}

# --- special files where a file is read ------------------------------------------------------
# A FIFO nobody writes to would block a reader forever; /dev/zero never ends.
# A file name that is not UTF-8 is checked, as an argument and in project mode, and shown as it
# is, its stray byte escaped.
fresh
printf '' >torvane.toml
printf 'x: int = "a"\n' >$'bad\xff.py'
limited check --output-format min-text $'bad\xff.py'
check "a non-UTF-8 file argument is checked" [ "$rc" = 1 ]
check "a non-UTF-8 file argument is named as it is" contains "$out" 'bad\xFF.py:1'
limited check --output-format min-text
check "a non-UTF-8 file is checked in project mode" contains "$out" 'bad\xFF.py:1'

# An output file that cannot be created is named.
fresh
printf 'x: int = 1\n' >a.py
limited check a.py -o sarif:/missing/dir/x.sarif
check "an output in a missing folder fails" [ "$rc" = 1 ]
check "an output in a missing folder is named" contains "$err" "/missing/dir/x.sarif"

# A misspelt path beside one that exists is checked around, but said.
fresh
printf 'x: int = 1\n' >a.py
limited check nonee.py a.py
check "a missing path beside a present one fails nothing" [ "$rc" = 0 ]
check "a missing path beside a present one is named" contains "$err" "Path \`$dir/nonee.py\` does not exist"
limited check 'nonee*.py' a.py
check "a pattern matching nothing beside a path is quiet" lacks "$err" "does not exist"

# A huge file given as a baseline or a suppression list is refused before it is read.
fresh
printf 'x: int = 1\n' >a.py
truncate -s 1025M huge.json
limited check a.py --baseline huge.json
check "--baseline over 1 GiB fails" [ "$rc" = 1 ]
check "--baseline over 1 GiB says why" contains "$err" "larger than"
limited suppress --json huge.json
check "suppress --json over 1 GiB fails" [ "$rc" = 1 ]
check "suppress --json over 1 GiB says why" contains "$err" "larger than"
# A file of exactly 1 GiB is refused before it is read too: baselines are capped far lower.
truncate -s 1G exact.json
start=$(date +%s%N)
limited check a.py --baseline exact.json
check "--baseline of exactly 1 GiB fails" [ "$rc" = 1 ]
check "--baseline of exactly 1 GiB says why" contains "$err" "larger than 268435456 bytes"
check "--baseline of exactly 1 GiB is not read" [ $(($(date +%s%N) - start)) -lt 5000000000 ]

# --- failing standard streams ----------------------------------------------------------------
# Standard output and error that cannot be written end the run with status 1, not a crash; a
# reader that stops reading is no failure of the command, whose status stays its own.
fresh
printf '' >torvane.toml
printf 'x: int = "a"\n' >bad.py
printf 'y = 1\n' >ok.py
for i in $(seq 1 400); do printf 'v%s: int = "a"\n' "$i"; done >many.py
timeout 60 "$torvane" check bad.py >/dev/full 2>/dev/full
check "check with both streams full exits 1" [ "$?" = 1 ]
timeout 60 "$torvane" check ok.py >/dev/full 2>"$dir/.stderr"
check "check with standard output full and nothing to print exits 0" [ "$?" = 0 ]
timeout 60 "$torvane" check bad.py >/dev/full 2>"$dir/.stderr"
check "check with standard output full exits 1" [ "$?" = 1 ]
check "check with standard output full says why" contains "$(cat "$dir/.stderr")" "No space left on device"
# Past 256 errors the text is rendered in pieces on the workers and written as they are done.
timeout 60 "$torvane" check many.py >/dev/full 2>"$dir/.stderr"
check "check of many errors with standard output full exits 1" [ "$?" = 1 ]
check "check of many errors with standard output full says why" \
  contains "$(cat "$dir/.stderr")" "No space left on device"
timeout 60 "$torvane" dump-config >/dev/full 2>"$dir/.stderr"
check "dump-config with standard output full fails" [ "$?" = 1 ]
check "dump-config with standard output full says why" contains "$(cat "$dir/.stderr")" "failed to write to standard output"
timeout 60 "$torvane" check many.py 2>"$dir/.stderr" | head -c 10 >/dev/null
check "check into a closed pipe keeps its status" [ "${PIPESTATUS[0]}" = 1 ]
check "check into a closed pipe says nothing of it" lacks "$(cat "$dir/.stderr")" "Broken pipe"
timeout 60 "$torvane" coverage report many.py 2>"$dir/.stderr" | head -c 10 >/dev/null
check "coverage report into a closed pipe keeps its status" [ "${PIPESTATUS[0]}" = 0 ]
# The coverage gate's line is lost with standard error; its status is still the gate's.
printf 'def typed(x: int) -> int: ...\n' >typed.py
timeout 60 "$torvane" coverage check typed.py >/dev/null 2>/dev/full
check "coverage check that passes with standard error full exits 0" [ "$?" = 0 ]
printf 'def untyped(x): ...\n' >untyped.py
timeout 60 "$torvane" coverage check untyped.py >/dev/null 2>/dev/full
check "coverage check that fails with standard error full exits 1" [ "$?" = 1 ]
timeout 60 "$torvane" dump-config 2>"$dir/.stderr" | head -c 1 >/dev/null
check "dump-config into a closed pipe keeps its status" [ "${PIPESTATUS[0]}" = 0 ]
# A stream closed before the start is the null device: what goes there is dropped, no failure.
timeout 60 "$torvane" dump-config >&- 2>"$dir/.stderr"
check "dump-config with standard output closed succeeds" [ "$?" = 0 ]
timeout 60 "$torvane" check bad.py >&- 2>"$dir/.stderr"
check "check with standard output closed keeps its status" [ "$?" = 1 ]
check "check with standard output closed says nothing of it" lacks "$(cat "$dir/.stderr")" "Bad file descriptor"
timeout 60 "$torvane" check ok.py <&- >"$dir/.stdout" 2>&-
check "check with standard input and error closed succeeds" [ "$?" = 0 ]

# A typeshed-path without the standard library says where it looked.
limited check ok.py --typeshed-path /nonexistent
check "a missing typeshed-path fails" [ "$rc" = 1 ]
check "a missing typeshed-path names where it looked" contains "$out" 'Cannot find `builtins`: Looked in these locations'
check "a missing typeshed-path lists the typeshed" contains "$out" '"/nonexistent/stdlib"'

fresh
printf 'x: int = 1\n' >a.py
mkfifo fifo
for special in fifo /dev/zero; do
  limited check a.py --baseline "$special"
  check "--baseline $special fails" [ "$rc" = 1 ]
  check "--baseline $special says why" contains "$err" "not a regular file"
  limited check a.py -c "$special"
  check "-c $special fails" [ "$rc" = 1 ]
  check "-c $special says why" contains "$err" "not a regular file"
  limited check "@$special"
  check "@$special fails" [ "$rc" = 1 ]
  check "@$special says why" contains "$err" "not a regular file"
done

fresh
printf 'x: int = 1\n' >a.py
mkfifo torvane.toml
limited check a.py
check "FIFO torvane.toml fails" [ "$rc" = 1 ]
check "FIFO torvane.toml says why" contains "$err" "not a regular file"

fresh
printf 'x: int = 1\n' >a.py
mkfifo base.toml
printf 'extends = "base.toml"\n' >torvane.toml
limited check a.py
check "FIFO extends fails" [ "$rc" = 1 ]
check "FIFO extends names the file" contains "$err" "base.toml"
check "FIFO extends says why" contains "$err" "not a regular file"

fresh
printf '' >torvane.toml
printf 'x: int = 1\n' >a.py
mkfifo b.py
limited check
check "FIFO .py in the project does not hang" [ "$rc" != 124 ]
check "FIFO .py is refused by name" contains "$out" "Failed to load \`b\`"
check "FIFO .py says why" contains "$out" "not a regular file"

# --- symbolic link loops as arguments -------------------------------------------------------
# A loop named on the command line is warned about as a walk meeting it would, and the files
# beside it are still taken.
fresh
printf '' >torvane.toml
printf 'x: int = 1\n' >ok.py
ln -s b a
ln -s a b
for command in check infer suppress stubgen "coverage report" "coverage check"; do
  # shellcheck disable=SC2086
  limited $command a
  check "$command on a link loop fails cleanly" [ "$rc" = 1 ]
  check "$command on a link loop says why" contains "$err" "Too many levels of symbolic links"
  check "$command on a link loop does not crash" lacks "$err" "PANIC"
done
limited check a ok.py
check "a link loop beside a file: the file is checked" [ "$rc" = 0 ]
check "a link loop beside a file is warned about once" \
  [ "$(grep -c 'Too many levels of symbolic links' <<<"$err")" = 1 ]
limited init a --non-interactive
check "init on a link loop fails" [ "$rc" = 1 ]
check "init on a link loop says why" contains "$err" "cannot be examined: Too many levels"

# --- files suppress writes -------------------------------------------------------------------
fresh
printf '' >torvane.toml
printf 'x: int = "a"\n' >ro.py
chmod 0444 ro.py
limited suppress ro.py
check "suppress on a read-only file fails" [ "$rc" = 1 ]
check "read-only file keeps its text" [ "$(cat ro.py)" = 'x: int = "a"' ]
check "read-only file keeps its mode" [ "$(stat -c %a ro.py)" = 444 ]
check "suppress reports the read-only file" contains "$err" "Failed to suppress errors in 1 files"

fresh
printf '' >torvane.toml
mkdir real
printf 'y: int = "b"\n' >real/t.py
ln -s real/t.py link.py
limited suppress link.py
check "suppress through a link exits 0" [ "$rc" = 0 ]
check "the link stays a link" [ -L link.py ]
check "the link's target is edited" contains "$(cat real/t.py)" "# torvane: ignore[bad-assignment]"

# --- a directory link out of the project -----------------------------------------------------
fresh
printf '' >torvane.toml
printf 'x: int = 1\n' >a.py
ln -s / everything
limited check
check "a link to / is not walked" [ "$rc" = 0 ]
check "only the project's file is checked" contains "$err" "0 errors"

# --- an incomplete standard library ---------------------------------------------------------
# A typeshed directory without most standard classes is no reason to stop: the classes it lacks
# are named, and each checked module says it was not typed, so the run is not a clean pass.
fresh
printf '' >torvane.toml
mkdir -p ts/stdlib
printf 'class object: ...\nclass int: ...\n' >ts/stdlib/builtins.pyi
printf 'x: int = "a"\n' >a.py
limited check --output-format min-text --typeshed-path ts a.py
check "an incomplete typeshed is no crash" [ "$rc" = 1 ]
check "an incomplete typeshed names what it lacks" contains "$err" "standard classes not found in the standard-library stubs: builtins.str"
check "a module under an incomplete typeshed reports it was not typed" contains "$out" "a.py:1:1: Type inference does not handle a standard library without its standard classes yet (not found: builtins.str"

# --- check --watch ---------------------------------------------------------------------------
# Waits until PATTERN has been printed COUNT times to the watcher's output.
printed() { # count, pattern
  local i
  for i in $(seq 1 600); do
    [ "$(grep -c -F -- "$2" "$dir/.watch")" -ge "$1" ] && return 0
    sleep 0.1
  done
  echo "watch output so far:" >&2
  cat "$dir/.watch" >&2
  return 1
}
fresh
printf '' >torvane.toml
printf 'x: int = "a"\n' >a.py
"$torvane" check --watch >"$dir/.watch" 2>&1 </dev/null &
watcher=$!
check "watch reports the first error" printed 1 "1 error"
printf '[errors]\nbad-assignment = false\n' >torvane.toml
check "watch reloads an edited configuration" printed 1 "Configuration changed"
check "the disabled kind is no longer reported" printed 1 "0 errors"
printf '[[[\n' >torvane.toml
check "watch reports a configuration that does not parse" printed 1 "TOML parse error"
printf '' >torvane.toml
check "watch takes the mended configuration" printed 2 "1 error"
mkdir sub
printf 'y: int = "b"\n' >sub/b.py
check "watch walks a new directory" printed 1 "sub/b.py"
check "the new directory's module loads" printed 1 "2 errors"
check "the watcher is still running" kill -0 "$watcher"
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
watcher=

# What the loop writes itself inside the watched tree (its redirected output, an output file) is
# no change to check again: once the first check is printed, a quiet spell prints no second one.
# Waiting for the first print (not a fixed time) keeps this right on a loaded machine.
settled_count() { # file: the number of checks printed, read after the first and a quiet spell
  local i
  for i in $(seq 1 600); do
    [ "$(grep -c -F '1 error' "$1" 2>/dev/null)" -ge 1 ] && break
    sleep 0.1
  done
  sleep 3
  grep -c -F '1 error' "$1"
}
fresh
printf '' >torvane.toml
printf 'x: int = "a"\n' >a.py
"$torvane" check --watch >out.txt 2>&1 </dev/null &
watcher=$!
check "watch ignores its own redirected output" [ "$(settled_count out.txt)" = 1 ]
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
"$torvane" check --watch -o json:report.json --debug-info debug >/dev/null 2>err.txt </dev/null &
watcher=$!
check "watch ignores its own output files" [ "$(settled_count err.txt)" = 1 ]
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
watcher=

echo "$passes passed, $fails failed"
[ "$fails" = 0 ]
