#!/usr/bin/env bash
# The conformance test of the language server transport: the reference client
# (vscode-languageserver-protocol, installed here by scripts/setup) drives the peer program
# given as the first argument. Skipped (exit 77) only when node is not installed.
set -euo pipefail
peer=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed, so the reference LSP client cannot run (scripts/setup installs it)"
  exit 77
fi
if [ ! -f "$here/node_modules/vscode-languageserver-protocol/package.json" ]; then
  echo "the reference LSP client is missing from $here/node_modules: run scripts/setup" >&2
  exit 1
fi
TORVANE_LSP_PEER=$peer exec node --test --test-reporter=spec "$here/conformance.test.mjs"
