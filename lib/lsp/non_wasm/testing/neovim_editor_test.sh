#!/usr/bin/env bash
# Hover and completion from a real editor: Neovim, headless, drives `torvane lsp`
# (neovim_editor_test.lua). Skipped (exit 77) only when Neovim is not installed.
set -euo pipefail
torvane=$1
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v nvim >/dev/null 2>&1; then
  echo "SKIP: nvim is not installed, so the editor test cannot run (scripts/setup installs neovim)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project" "$work/home"
: > "$work/project/torvane.toml"
printf 'class Point:\n    x: int = 0\n    def norm(self) -> float: ...\np = Point()\np.\n' > "$work/project/main.py"
HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_DATA_HOME=$work/home XDG_STATE_HOME=$work/home \
  TORVANE=$torvane PROJECT=$work/project RESULT=$work/result \
  timeout 180 nvim --headless -u NONE -i NONE -n -c "luafile $here/neovim_editor_test.lua" </dev/null >/dev/null 2>&1 || true
if [ ! -f "$work/result" ]; then
  echo "FAIL: Neovim ended without a verdict"
  exit 1
fi
cat "$work/result"
grep -qx PASS "$work/result"
