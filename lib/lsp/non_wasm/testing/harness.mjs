// Shared by the feature tests: starts `torvane lsp` (path in TORVANE) on a project written
// from a map of relative paths to texts, drives it with the reference client of
// vscode-languageserver-protocol, and finds positions by markers in the texts. The server's
// own client test starts and stops the server with the same helpers.
//
// A marker is `/*name*/`, stripped before the file is written; `project.pos('main.py',
// 'name')` gives the LSP position where the marker stood.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../conformance/package.json'));
export const protocol = require('vscode-languageserver-protocol/node');
const { createProtocolConnection, StreamMessageReader, StreamMessageWriter } = protocol;

export const torvane = process.env.TORVANE;
assert.ok(torvane, 'TORVANE names the torvane program');

const markerPattern = /\/\*([A-Za-z0-9_]+)\*\//g;

// The LSP position of JS string offset `offset` in `text` (JS strings count UTF-16 units,
// as LSP columns do).
export function positionAt(text, offset) {
  const before = text.slice(0, offset);
  const line = before.split('\n').length - 1;
  const character = offset - (before.lastIndexOf('\n') + 1);
  return { line, character };
}

// Folders made by `tempDir`, removed when the process exits however its tests ended.
const madeDirs = [];
process.on('exit', () => {
  for (const dir of madeDirs) fs.rmSync(dir, { recursive: true, force: true });
});

// A fresh folder under the system's temporary folder, named `prefix` and a random tail; it
// goes when the process exits.
export function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeDirs.push(dir);
  return dir;
}

// Writes `files` (relative path -> text with markers) into a fresh folder; a `torvane.toml`
// is added unless given.
export function makeProject(files) {
  const root = tempDir('torvane-feature-');
  const markers = new Map();
  const texts = new Map();
  if (!('torvane.toml' in files)) files = { 'torvane.toml': '', ...files };
  for (const [rel, raw] of Object.entries(files)) {
    let text = '';
    let last = 0;
    const found = {};
    for (const m of raw.matchAll(markerPattern)) {
      text += raw.slice(last, m.index);
      found[m[1]] = text.length;
      last = m.index + m[0].length;
    }
    text += raw.slice(last);
    const full = path.join(root, rel);
    fs.mkdirSync(path.dirname(full), { recursive: true });
    fs.writeFileSync(full, text);
    texts.set(rel, text);
    markers.set(rel, found);
  }
  return {
    root,
    uri: (rel) => pathToFileURL(path.join(root, rel)).href,
    text: (rel) => texts.get(rel),
    pos(rel, name) {
      const offset = markers.get(rel)?.[name];
      assert.ok(offset !== undefined, `no marker ${name} in ${rel}`);
      return positionAt(texts.get(rel), offset);
    },
    cleanup: () => fs.rmSync(root, { recursive: true, force: true }),
  };
}

// Spawns `torvane lsp` in `root`, with `env` added to the environment and `args` after
// `lsp`, and connects the reference client to it; the caller registers its handlers and then
// listens.
// Polls `find` until it gives a value; fails after a minute with `what` and `seen()`.
export function until(find, what, seen) {
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + 60000;
    const poll = () => {
      const found = find();
      if (found !== undefined) return resolve(found);
      if (Date.now() > deadline) return reject(new Error(`timed out waiting for ${what}: ${seen()}`));
      setTimeout(poll, 10);
    };
    poll();
  });
}

export function spawnServer(root, env = {}, args = []) {
  const child = spawn(torvane, ['lsp', ...args], {
    cwd: root,
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const connection = createProtocolConnection(
    new StreamMessageReader(child.stdout),
    new StreamMessageWriter(child.stdin),
  );
  return { child, connection, stderr: () => stderr };
}

// The handshake: "initialize" for the workspace folder `root` with `capabilities` and
// `initializationOptions`, then "initialized"; the server's answer to "initialize".
export async function initializeServer(connection, root, capabilities, initializationOptions) {
  const rootUri = pathToFileURL(root).href;
  const init = await connection.sendRequest('initialize', {
    processId: null,
    rootUri,
    workspaceFolders: [{ uri: rootUri, name: 'p' }],
    capabilities,
    ...(initializationOptions ? { initializationOptions } : {}),
  });
  await connection.sendNotification('initialized', {});
  return init;
}

// "shutdown" (answered null), "exit", then the server's exit code.
export async function stopServer(child, connection) {
  assert.equal(await connection.sendRequest('shutdown'), null);
  await connection.sendNotification('exit');
  const [code] = await once(child, 'exit');
  connection.dispose();
  return code;
}

// Starts the server on `project` (with the command-line `args`), initialises it with
// `capabilities` (merged over a plain editor's) and `initializationOptions`, and answers the
// server's own requests.
export async function startServer(
  project,
  { settings = {}, capabilities = {}, initializationOptions, args = [] } = {},
) {
  const { child, connection, stderr } = spawnServer(project.root, {}, args);
  const diagnostics = [];
  const requests = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => diagnostics.push(p));
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => settings));
  connection.onRequest((method, params) => {
    requests.push({ method, params });
    return null;
  });
  connection.listen();
  const init = await initializeServer(
    connection,
    project.root,
    {
      workspace: { configuration: true, workspaceFolders: true, ...(capabilities.workspace ?? {}) },
      textDocument: capabilities.textDocument ?? {},
      window: capabilities.window ?? {},
      ...(capabilities.experimental ? { experimental: capabilities.experimental } : {}),
    },
    initializationOptions,
  );
  return {
    child,
    connection,
    capabilities: init.capabilities,
    diagnostics,
    requests,
    stderr,
    // Opens `rel` with the text on disk (or `text`).
    async open(rel, text) {
      await connection.sendNotification('textDocument/didOpen', {
        textDocument: { uri: project.uri(rel), languageId: 'python', version: 1, text: text ?? project.text(rel) },
      });
    },
    request: (method, params) => connection.sendRequest(method, params),
    // A search answered later may be cancelled by a commit that lands while it runs (a
    // recheck after the documents were opened): asked again as an editor would, a few times.
    async search(method, params, tries = 5) {
      for (let i = 1; ; ++i) {
        try {
          return await connection.sendRequest(method, params);
        } catch (e) {
          if (e.code !== -32800 || i >= tries) throw e;
          await new Promise((r) => setTimeout(r, 200));
        }
      }
    },
    shutdown: () => stopServer(child, connection),
  };
}

// The text after applying LSP `TextEdit`s (UTF-16 columns) to `text`; every range must lie
// inside the text and no two may overlap; edits at one place apply in their given order.
export function applyEdits(text, edits) {
  const lineStarts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') lineStarts.push(i + 1);
  const offset = ({ line, character }) => {
    assert.ok(line < lineStarts.length, `line ${line} outside the document`);
    const start = lineStarts[line];
    const end = line + 1 < lineStarts.length ? lineStarts[line + 1] - 1 : text.length;
    assert.ok(start + character <= end, `column ${character} outside line ${line}`);
    return start + character;
  };
  const spans = edits
    .map((e, i) => ({ start: offset(e.range.start), end: offset(e.range.end), text: e.newText, i }))
    .sort((a, b) => a.start - b.start || a.end - b.end || a.i - b.i);
  for (let i = 1; i < spans.length; i++) assert.ok(spans[i - 1].end <= spans[i].start, 'overlapping edits');
  let out = text;
  for (const s of spans.reverse()) out = out.slice(0, s.start) + s.text + out.slice(s.end);
  return out;
}
