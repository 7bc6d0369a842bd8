-- Neovim's own LSP client against `torvane lsp` for the editor features: hover on a name and
-- completion after a dot, through the requests Neovim itself sends. Run by
-- neovim_editor_test.sh, which passes the program and the project in TORVANE and PROJECT and
-- reads the verdict from RESULT.
local torvane = os.getenv('TORVANE')
local project = os.getenv('PROJECT')
local result_path = os.getenv('RESULT')
local lines = {}
local function note(text) table.insert(lines, text) end
local function finish(ok)
  note(ok and 'PASS' or 'FAIL')
  local f = io.open(result_path, 'w')
  f:write(table.concat(lines, '\n') .. '\n')
  f:close()
  vim.cmd('qa!')
end

local client_id = vim.lsp.start_client({
  cmd = { torvane, 'lsp' },
  root_dir = project,
  workspace_folders = { { uri = vim.uri_from_fname(project), name = 'project' } },
})
if not client_id then
  note('could not start the server')
  return finish(false)
end
vim.cmd('edit ' .. project .. '/main.py')
local buf = vim.api.nvim_get_current_buf()
vim.lsp.buf_attach_client(buf, client_id)
local client = vim.lsp.get_client_by_id(client_id)
if not vim.wait(60000, function() return client.initialized end, 50) then
  note('the server did not finish the handshake')
  return finish(false)
end

-- Sends `method` for the position (0-based line and character) and waits for the answer.
local function ask(method, line, character)
  local params = {
    textDocument = { uri = vim.uri_from_bufnr(buf) },
    position = { line = line, character = character },
  }
  local answer = nil
  local done = false
  client.request(method, params, function(err, result)
    answer = err and { error = err } or { result = result }
    done = true
  end, buf)
  if not vim.wait(60000, function() return done end, 50) then return nil end
  return answer
end

-- main.py: line 0 `class Point:`, 1 `    x: int = 0`, 2 `    def norm(self) -> float: ...`,
-- 3 `p = Point()`, 4 `p.`
local hover = ask('textDocument/hover', 3, 0)
local value = hover and hover.result and hover.result.contents and hover.result.contents.value or ''
if not value:find('p: Point', 1, true) then
  note('hover: ' .. vim.inspect(hover))
  return finish(false)
end
note('hover shows p: Point')

local completion = ask('textDocument/completion', 4, 2)
local labels = {}
for _, item in ipairs(completion and completion.result and completion.result.items or {}) do
  labels[item.label] = true
end
if not (labels['x'] and labels['norm']) then
  note('completion: ' .. vim.inspect(completion))
  return finish(false)
end
note('completion offers x and norm')

vim.lsp.stop_client(client_id)
finish(true)
