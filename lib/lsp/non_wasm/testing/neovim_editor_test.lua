-- Neovim's own LSP client against `torvane lsp` for the editor features: hover on a name and
-- completion after a dot, through the requests Neovim itself sends. Run by
-- neovim_test.sh (called by editor.test.mjs), which passes the program and the project in TORVANE and PROJECT and
-- reads the verdict from RESULT.
local here = debug.getinfo(1, 'S').source:sub(2):match('(.*/)')
local session = dofile(here .. '../../server/testing/neovim_session.lua').start()
if not session then return end
local note, finish = session.note, session.finish
if not session.wait_initialized() then return finish(false) end

-- Sends `method` for the position (0-based line and character) and waits for the answer.
local function ask(method, line, character)
  return session.request(method, { position = { line = line, character = character } })
end

-- main.py: line 0 `class Point:`, 1 `    x: int = 0`, 2 `    def norm(self) -> float: ...`,
-- 3 `p = Point()`, 4 `p.`
local hover = ask('textDocument/hover', 3, 0)
local value = hover and hover.contents and hover.contents.value or ''
if not value:find('p: Point', 1, true) then
  note('hover: ' .. vim.inspect(hover))
  return finish(false)
end
note('hover shows p: Point')

local completion = ask('textDocument/completion', 4, 2)
local labels = {}
for _, item in ipairs(completion and completion.items or {}) do
  labels[item.label] = true
end
if not (labels['x'] and labels['norm']) then
  note('completion: ' .. vim.inspect(completion))
  return finish(false)
end
note('completion offers x and norm')

session.stop()
