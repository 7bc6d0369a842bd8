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
  -- The messages Neovim exchanged with the server, kept so that a failed verdict can show them.
  vim.lsp.set_log_level('debug')
  function session.finish(ok)
    if not ok then
      local log = io.open(vim.lsp.get_log_path(), 'r')
      if log then
        local lines = {}
        for line in log:lines() do table.insert(lines, line) end
        log:close()
        session.note('--- the last lines of the LSP log')
        for i = math.max(1, #lines - 80), #lines do session.note(lines[i]:sub(1, 600)) end
      end
    end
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
  -- Waits for the handshake; false (with a note) when it does not finish.
  function session.wait_initialized()
    local function initialized()
      local client = vim.lsp.get_client_by_id(session.client_id)
      return client ~= nil and client.initialized and client.server_capabilities ~= nil and
                 next(client.server_capabilities) ~= nil
    end
    if vim.wait(60000, initialized, 50) then return true end
    session.note('the server did not finish initializing')
    return false
  end
  -- The server's result for a request on the buffer (textDocument filled in), or nil with a
  -- note when it fails or gives no answer.
  function session.request(method, params)
    params.textDocument = { uri = vim.uri_from_bufnr(session.buf) }
    local answers, err = vim.lsp.buf_request_sync(session.buf, method, params, 90000)
    if not answers or not answers[session.client_id] then
      session.note(method .. ' got no answer: ' .. vim.inspect(err) .. ' ' .. vim.inspect(answers))
      return nil
    end
    if answers[session.client_id].err then
      session.note(method .. ' failed: ' .. vim.inspect(answers[session.client_id].err))
      return nil
    end
    return answers[session.client_id].result
  end
  -- The buffer's text, lines joined by newlines.
  function session.text(bufnr)
    return table.concat(vim.api.nvim_buf_get_lines(bufnr or session.buf, 0, -1, false), '\n')
  end
  vim.cmd('edit ' .. project .. '/main.py')
  session.buf = vim.api.nvim_get_current_buf()
  vim.lsp.buf_attach_client(session.buf, session.client_id)
  return session
end

return M
