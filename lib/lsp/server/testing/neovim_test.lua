-- Neovim's own LSP client against `torvane lsp`: open a file of a small project, receive its
-- diagnostics, edit the buffer so that one error disappears and another appears, receive the
-- new diagnostics, close the file and quit. Run by neovim_test.sh, which passes the program
-- and the project in TORVANE and PROJECT and reads the verdict from RESULT.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local session = dofile(here .. 'neovim_session.lua').start()
if not session then return end
local project, note, finish = session.project, session.note, session.finish
local client_id, buf = session.client_id, session.buf

local function lines_with_errors()
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do table.insert(out, d.lnum) end
  table.sort(out)
  return table.concat(out, ',')
end

if not vim.wait(60000, function() return lines_with_errors() == '0' end, 50) then
  note('first diagnostics: got [' .. lines_with_errors() .. ']')
  return finish(false)
end
note('first diagnostics on line 0')

-- Fix the error of line 0 and make one on line 1.
vim.api.nvim_buf_set_lines(buf, 0, 1, false, { 'x: int = 1', 'y: str = 2' })
if not vim.wait(60000, function() return lines_with_errors() == '1' end, 50) then
  note('after the edit: got [' .. lines_with_errors() .. ']')
  return finish(false)
end
note('after the edit: the error moved to line 1')

session.stop()
