#!/usr/bin/env bash
# The language server against the scripted reference client: every *.test.mjs here. Skipped
# (exit 77) only when node is not installed.
set -euo pipefail
torvane=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed, so the scripted LSP client cannot run (scripts/setup installs it)"
  exit 77
fi
if [ ! -f "$here/../../conformance/node_modules/vscode-languageserver-protocol/package.json" ]; then
  echo "the reference LSP client is missing from lib/lsp/conformance/node_modules: run scripts/setup" >&2
  exit 1
fi
TORVANE=$torvane exec node --test --test-reporter=spec "$here"/*.test.mjs
