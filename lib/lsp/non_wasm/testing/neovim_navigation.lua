-- Neovim's own LSP client against `torvane lsp`: go to definition across modules, find
-- references, and a rename whose edits Neovim applies to both files. Run by
-- navigation.test.mjs, which writes the project (main.py importing helper from lib.py) and
-- passes the program, the project and the verdict file in TORVANE, PROJECT and RESULT.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local session = dofile(here .. '../../server/testing/neovim_session.lua').start()
if not session then return end
local project, note, finish = session.project, session.note, session.finish
if not session.wait_initialized() then return finish(false) end
local ask = session.request

local lib_uri = vim.uri_from_fname(project .. '/lib.py')
local use = { line = 2, character = 9 }

local definition = ask('textDocument/definition', { position = use })
if not definition or definition.uri ~= lib_uri or definition.range.start.line ~= 0 or
    definition.range.start.character ~= 4 then
  note('definition: ' .. vim.inspect(definition))
  return finish(false)
end
note('definition in lib.py at 0:4')

local references = ask('textDocument/references',
  { position = use, context = { includeDeclaration = true } })
local found = {}
for _, r in ipairs(references or {}) do
  table.insert(found, vim.fn.fnamemodify(vim.uri_to_fname(r.uri), ':t') .. ':' ..
    r.range.start.line .. ':' .. r.range.start.character)
end
table.sort(found)
if table.concat(found, ' ') ~= 'lib.py:0:4 main.py:0:16 main.py:2:8' then
  note('references: ' .. table.concat(found, ' '))
  return finish(false)
end
note('references: ' .. table.concat(found, ' '))

local edit = ask('textDocument/rename', { position = use, newName = 'assist' })
if not edit then
  note('rename gave no edit')
  return finish(false)
end
vim.lsp.util.apply_workspace_edit(edit, 'utf-16')
local main_text = session.text()
local lib_text = session.text(vim.fn.bufnr(project .. '/lib.py'))
if main_text ~= 'from lib import assist\n\nvalue = assist(1)' or
    lib_text ~= 'def assist(x: int) -> int:\n    return x' then
  note('after the rename: main.py [' .. main_text .. '] lib.py [' .. lib_text .. ']')
  return finish(false)
end
note('rename applied to main.py and lib.py')

session.stop()
