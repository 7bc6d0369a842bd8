-- Neovim's own LSP client against `torvane lsp` for code actions: a quick fix (remove an unused
-- import) and a refactoring (extract a variable), each asked for a range of the buffer and
-- applied by Neovim to it. Run by neovim_test.sh (called by actions.test.mjs) on the main.py
-- that the test passes; the verdict goes to RESULT.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local session = dofile(here .. '../../server/testing/neovim_session.lua').start()
if not session then return end
local note, finish = session.note, session.finish
if not session.wait_initialized() then return finish(false) end

-- Asks for the code actions of a range and applies the one titled `title`; false when the
-- server does not offer it.
local function apply(title, start_line, start_char, end_line, end_char)
  local actions = session.request('textDocument/codeAction', {
    range = {
      start = { line = start_line, character = start_char },
      ['end'] = { line = end_line, character = end_char },
    },
    context = { diagnostics = {} },
  })
  local titles = {}
  for _, action in ipairs(actions or {}) do
    if action.title == title and action.edit then
      vim.lsp.util.apply_workspace_edit(action.edit, 'utf-16')
      note('applied ' .. title)
      return true
    end
    table.insert(titles, action.title)
  end
  note('no ' .. title .. ' among: ' .. table.concat(titles, '; '))
  return false
end

-- main.py: line 0 `import os, sys`, 2 `def area(a: int, b: int) -> int:`,
-- 3 `    return (a * b) + 1`, 5 `print(sys.argv)`
if not apply('Remove unused import: `os`', 0, 7, 0, 9) then return finish(false) end
-- `a * b` on line 3, inside the parentheses.
if not apply('Extract into variable `extracted_value`', 3, 12, 3, 17) then return finish(false) end
local expected = table.concat({
  'import sys',
  '',
  'def area(a: int, b: int) -> int:',
  '    extracted_value = a * b',
  '    return (extracted_value) + 1',
  '',
  'print(sys.argv)',
}, '\n')
if session.text() ~= expected then
  note('after the actions: [' .. session.text() .. ']')
  return finish(false)
end
session.stop()
