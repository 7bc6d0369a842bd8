-- Neovim's own LSP client against `torvane lsp`: go to definition across modules, find
-- references, and a rename whose edits Neovim applies to both files. Run by
-- navigation.test.mjs, which writes the project (main.py importing helper from lib.py) and
-- passes the program, the project and the verdict file in TORVANE, PROJECT and RESULT.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local session = dofile(here .. '../../server/testing/neovim_session.lua').start()
if not session then return end
local project, note, finish = session.project, session.note, session.finish
local client_id, buf = session.client_id, session.buf
local function initialized()
  local client = vim.lsp.get_client_by_id(client_id)
  return client ~= nil and client.server_capabilities ~= nil and
             next(client.server_capabilities) ~= nil
end
if not vim.wait(60000, initialized, 50) then
  note('the server did not finish initializing')
  return finish(false)
end

-- The one answer of the server to a request on the buffer, or nil.
local function ask(method, params)
  params.textDocument = { uri = vim.uri_from_bufnr(buf) }
  local answers, err = vim.lsp.buf_request_sync(buf, method, params, 90000)
  if not answers or not answers[client_id] then
    note(method .. ' got no answer: ' .. vim.inspect(err) .. ' ' .. vim.inspect(answers))
    return nil
  end
  if answers[client_id].err then
    note(method .. ' failed: ' .. vim.inspect(answers[client_id].err))
    return nil
  end
  return answers[client_id].result
end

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
local main_text = table.concat(vim.api.nvim_buf_get_lines(buf, 0, -1, false), '\n')
local lib_buf = vim.fn.bufnr(project .. '/lib.py')
local lib_text = table.concat(vim.api.nvim_buf_get_lines(lib_buf, 0, -1, false), '\n')
if main_text ~= 'from lib import assist\n\nvalue = assist(1)' or
    lib_text ~= 'def assist(x: int) -> int:\n    return x' then
  note('after the rename: main.py [' .. main_text .. '] lib.py [' .. lib_text .. ']')
  return finish(false)
end
note('rename applied to main.py and lib.py')

session.stop()
