#!/usr/bin/env bash
# The type server against a scripted client (vscode-jsonrpc, installed beside the transport's
# conformance test). Skipped (exit 77) only when node is not installed.
set -euo pipefail
torvane=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed, so the scripted TSP client cannot run (scripts/setup installs it)"
  exit 77
fi
if [ ! -f "$here/../../lsp/conformance/node_modules/vscode-jsonrpc/package.json" ]; then
  echo "the JSON-RPC client is missing from lib/lsp/conformance/node_modules: run scripts/setup" >&2
  exit 1
fi
TORVANE=$torvane exec node --test --test-reporter=spec "$here/client.test.mjs"
