-- What the Neovim end-to-end scripts share: Neovim's own LSP client started on `torvane lsp`
-- (TORVANE) in the project (PROJECT) with main.py open, and the verdict written to RESULT.
-- A script loads it with dofile and calls `start()`; nil means the verdict is already written.
local M = {}

function M.start()
  local torvane = os.getenv('TORVANE')
  local project = os.getenv('PROJECT')
  local result_path = os.getenv('RESULT')
  local session = { project = project, lines = {}, exit_code = nil }
  function session.note(text) table.insert(session.lines, text) end
  function session.finish(ok)
    session.note(ok and 'PASS' or 'FAIL')
    local f = io.open(result_path, 'w')
    f:write(table.concat(session.lines, '\n') .. '\n')
    f:close()
    vim.cmd('qa!')
  end
  session.client_id = vim.lsp.start_client({
    cmd = { torvane, 'lsp' },
    root_dir = project,
    workspace_folders = { { uri = vim.uri_from_fname(project), name = 'project' } },
    on_exit = function(code) session.exit_code = code end,
  })
  if not session.client_id then
    session.note('could not start the server')
    session.finish(false)
    return nil
  end
  -- Wipes the buffers, stops the server and gives the verdict by its exit status.
  function session.stop()
    vim.cmd('bufdo bwipeout!')
    vim.lsp.stop_client(session.client_id)
    if not vim.wait(30000, function() return session.exit_code ~= nil end, 50) then
      session.note('the server did not exit')
      return session.finish(false)
    end
    session.note('server exit code ' .. tostring(session.exit_code))
    session.finish(session.exit_code == 0)
  end
  vim.cmd('edit ' .. project .. '/main.py')
  session.buf = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(session.buf, session.client_id)
  return session
end

return M
