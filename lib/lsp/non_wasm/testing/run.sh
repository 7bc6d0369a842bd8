#!/usr/bin/env bash
# The feature handlers against the scripted reference client: every *.test.mjs here, or the
# test files named after the program. Skipped (exit 77) only when node is not installed.
set -euo pipefail
torvane=$1
shift
# The servers run in project folders of their own: a path given relative to here is made whole.
case $torvane in */*) torvane=$(cd "$(dirname "$torvane")" && pwd)/$(basename "$torvane") ;; esac
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed, so the scripted LSP client cannot run (scripts/setup installs it)"
  exit 77
fi
if [ ! -f "$here/../../conformance/node_modules/vscode-languageserver-protocol/package.json" ]; then
  echo "the reference LSP client is missing from lib/lsp/conformance/node_modules: run scripts/setup" >&2
  exit 1
fi
shopt -s nullglob
tests=("$here"/*.test.mjs)
if [ $# -gt 0 ]; then tests=("${@/#/$here/}"); fi
if [ ${#tests[@]} -eq 0 ]; then echo "no feature tests"; exit 0; fi
TORVANE=$torvane exec node --test --test-concurrency=1 --test-reporter=spec "${tests[@]}"
