#!/usr/bin/env bash
# A real editor end to end: Debian's Neovim, headless, drives `torvane lsp` with a script
# (neovim_test.lua, or the one given) on a project whose main.py holds the given text.
# Skipped (exit 77) only when Neovim is not installed (scripts/setup installs it).
#   neovim_test.sh TORVANE [SCRIPT.lua MAIN_PY_TEXT]
set -euo pipefail
torvane=$1
here=$(cd "$(dirname "$0")" && pwd)
script=${2:-$here/neovim_test.lua}
main_text=${3:-'x: int = "a"\n'}
if ! command -v nvim >/dev/null 2>&1; then
  echo "SKIP: nvim is not installed, so the editor test cannot run (scripts/setup installs neovim)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/project" "$work/home"
: > "$work/project/torvane.toml"
printf "$main_text" > "$work/project/main.py"
HOME=$work/home XDG_CONFIG_HOME=$work/home XDG_DATA_HOME=$work/home XDG_STATE_HOME=$work/home \
  TORVANE=$torvane PROJECT=$work/project RESULT=$work/result \
  timeout 180 nvim --headless -u NONE -i NONE -n -c "luafile $script" </dev/null >/dev/null 2>&1 || true
if [ ! -f "$work/result" ]; then
  echo "FAIL: Neovim ended without a verdict"
  exit 1
fi
cat "$work/result"
grep -qx PASS "$work/result"
