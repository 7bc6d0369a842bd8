-- Neovim's own LSP client against `torvane lsp` with two open files, main.py importing `v` of
-- helper.py: a keystroke in main.py sends main.py's list and leaves helper.py's alone (Neovim
-- still shows it), while an edit of helper.py's `v` sends main.py's changed list too. Run by
-- neovim_test.sh with main.py's text; the verdict goes to RESULT.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local project = os.getenv('PROJECT')
local helper_file = io.open(project .. '/helper.py', 'w')
helper_file:write('v: int = 1\nx: int = "a"\n')
helper_file:close()

local session = dofile(here .. 'neovim_session.lua').start()
if not session then return end
local note, finish = session.note, session.finish
local main_buf = session.buf

-- The lists the server sent, by URI.
local received = {}
local publish = vim.lsp.handlers['textDocument/publishDiagnostics']
vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
  if result then received[result.uri] = (received[result.uri] or 0) + 1 end
  return publish(err, result, ctx, config)
end

local function lines_with_errors(buf)
  local out = {}
  for _, d in ipairs(vim.diagnostic.get(buf)) do table.insert(out, d.lnum) end
  table.sort(out)
  return table.concat(out, ',')
end
local function wait_for(buf, lines, what)
  if vim.wait(60000, function() return lines_with_errors(buf) == lines end, 50) then
    note(what .. ': errors on lines [' .. lines .. ']')
    return true
  end
  note(what .. ': got [' .. lines_with_errors(buf) .. '], wanted [' .. lines .. ']')
  return false
end

-- main.py: `from helper import v`, `w: int = v`, `y: str = 2`.
if not wait_for(main_buf, '2', 'main.py opened') then return finish(false) end
vim.cmd('edit ' .. project .. '/helper.py')
local helper_buf = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(helper_buf, session.client_id)
if not wait_for(helper_buf, '1', 'helper.py opened') then return finish(false) end
local main_uri, helper_uri = vim.uri_from_bufnr(main_buf), vim.uri_from_bufnr(helper_buf)

-- A keystroke in main.py's text, the same errors after it.
local main_before, helper_before = received[main_uri] or 0, received[helper_uri] or 0
vim.api.nvim_buf_set_lines(main_buf, 3, 3, false, { 'z = 1' })
if not vim.wait(60000, function() return (received[main_uri] or 0) > main_before end, 50) then
  note('main.py got nothing after its edit')
  return finish(false)
end
-- Time for whatever else the edit would send.
vim.wait(1000, function() return false end, 50)
if (received[helper_uri] or 0) ~= helper_before then
  note('helper.py got its unchanged list again after an edit of main.py')
  return finish(false)
end
if not wait_for(helper_buf, '1', 'helper.py after the edit of main.py') then return finish(false) end

-- `v` becomes a str: main.py's `w: int = v` fails too.
vim.api.nvim_buf_set_lines(helper_buf, 0, 1, false, { 'v: str = ""' })
if not wait_for(main_buf, '1,2', 'main.py after helper.py changed v') then return finish(false) end
if not wait_for(helper_buf, '1', 'helper.py after its edit') then return finish(false) end

session.stop()
