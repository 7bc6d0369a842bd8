// The language server against a scripted editor: the reference client of
// vscode-languageserver-protocol (installed beside the transport's conformance test) drives
// `torvane lsp` (path in TORVANE) over standard input and output on a small project. It covers
// what an editor run headless cannot send: notebooks, pull diagnostics, workspace folders,
// `workspace/configuration` answers, cancellation, stale requests, progress, and bad input
// that must leave the server serving.

import assert from 'node:assert/strict';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import { test as nodeTest } from 'node:test';
import { pathToFileURL } from 'node:url';

import { initializeServer, protocol, spawnServer, stopServer, tempDir } from '../../non_wasm/testing/harness.mjs';

function makeProject() {
  const root = tempDir('torvane-lsp-');
  fs.writeFileSync(path.join(root, 'torvane.toml'), '');
  fs.writeFileSync(path.join(root, 'main.py'), 'x: int = "a"\n');
  fs.mkdirSync(path.join(root, 'other'));
  return root;
}

// A diagnostics inbox: waits for the next publication for a URI that satisfies `accept`.
class Inbox {
  constructor() {
    this.seen = [];
    this.waiters = [];
  }
  push(params) {
    this.seen.push(params);
    for (const w of [...this.waiters]) {
      if (w.accept(params)) {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        w.resolve(params);
      }
    }
  }
  next(accept, what) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), 60000);
      this.waiters.push({
        accept,
        resolve: (p) => {
          clearTimeout(timer);
          resolve(p);
        },
      });
    });
  }
}

// `options.env`: more environment for the server; `options.answerConfiguration` false: the
// editor never answers `workspace/configuration`.
// Servers a test started: one still running when the test ends was left by a failure before its
// shutdown, and would keep the whole run alive until the test runner's timeout. Tests of a file
// run one at a time, so the list holds the running test's servers only.
const started = [];
function test(name, fn) {
  return nodeTest(name, async (t) => {
    try {
      await fn(t);
    } finally {
      for (const { child, stderr } of started.splice(0)) {
        if (child.exitCode !== null || child.signalCode !== null) continue;
        console.error(`a server left running by the test, killed; its log:\n${stderr()}`);
        child.kill('SIGKILL');
      }
    }
  });
}

function start(root, settings, options = {}) {
  const { child, connection, stderr } = spawnServer(root, options.env);
  started.push({ child, stderr });
  const diagnostics = new Inbox();
  const progress = [];
  const configurationRequests = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => diagnostics.push(p));
  connection.onNotification('$/progress', (p) => progress.push(p));
  connection.onRequest('workspace/configuration', (p) => {
    configurationRequests.push(p);
    if (options.answerConfiguration === false) return new Promise(() => {});
    return p.items.map(() => settings);
  });
  connection.onRequest('client/registerCapability', () => null);
  connection.onRequest('client/unregisterCapability', () => null);
  connection.onRequest('window/workDoneProgress/create', () => null);
  connection.listen();
  return {
    child,
    connection,
    diagnostics,
    progress,
    configurationRequests,
    stderr,
  };
}

async function initialize(server, root) {
  await initializeServer(server.connection, root, {
    workspace: {
      configuration: true,
      workspaceFolders: true,
      didChangeWatchedFiles: { dynamicRegistration: true },
    },
    window: { workDoneProgress: true },
  });
}

const shutdown = (server) => stopServer(server.child, server.connection);

const errorsOf = (p) => p.diagnostics.map((d) => d.code);

test('the editor session end to end', async (t) => {
  const root = makeProject();
  const server = start(root, { torvane: { extraPaths: 'not a list' } });
  await initialize(server, root);
  const uri = pathToFileURL(path.join(root, 'main.py')).href;

  await t.test('settings of the wrong type are logged and the defaults kept', async () => {
    // The answer to the initial request carried a wrong type; the server went on.
    const deadline = Date.now() + 30000;
    while (server.configurationRequests.length === 0 && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 20));
    assert.equal(server.configurationRequests.length >= 1, true);
    assert.equal(server.configurationRequests[0].items.at(-1).section, 'python');
  });

  await t.test('open publishes the file diagnostics, a stale request is refused', async () => {
    const first = server.diagnostics.next((p) => p.uri === uri, 'first diagnostics');
    server.connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri, languageId: 'python', version: 1, text: 'x: int = "a"\n' },
    });
    // Queued behind the open's validation and before a later change: stale.
    const hover = server.connection.sendRequest('textDocument/hover', {
      textDocument: { uri },
      position: { line: 0, character: 0 },
    });
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 2 },
      contentChanges: [{ text: 'x: int = "a"\n' }],
    });
    await assert.rejects(hover, (e) => e.code === -32800 && /subsequent mutation/.test(e.message));
    const published = await first;
    assert.deepEqual(errorsOf(published), ['bad-assignment']);
  });

  await t.test('an edit that fixes one error and makes another', async () => {
    const next = server.diagnostics.next(
      (p) => p.uri === uri && p.version === 3,
      'diagnostics of version 3',
    );
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 3 },
      contentChanges: [
        { range: { start: { line: 0, character: 9 }, end: { line: 0, character: 12 } }, text: '1' },
        { range: { start: { line: 1, character: 0 }, end: { line: 1, character: 0 } }, text: 'y: str = 2\n' },
      ],
    });
    const published = await next;
    assert.equal(published.diagnostics.length, 1);
    assert.equal(published.diagnostics[0].range.start.line, 1);
    // Committed, or validated on the side while background indexing holds the commit.
    assert.match(published.diagnostics[0].data, /^(committing|non-committable)-transaction$/);
  });

  await t.test('pull diagnostics agree with the published ones', async () => {
    const report = await server.connection.sendRequest('textDocument/diagnostic', {
      textDocument: { uri },
    });
    assert.equal(report.kind, 'full');
    assert.deepEqual(report.items.map((d) => d.range.start.line), [1]);
  });

  await t.test('explicit cancellation of a held-back request', async () => {
    // An inlay-hint request right after a change is held back until typing pauses; the
    // cancellation, which overtakes it, makes it come out refused.
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 4 },
      contentChanges: [{ text: 'x: int = 1\ny: str = 2\n' }],
    });
    const source = new protocol.CancellationTokenSource();
    const pending = server.connection.sendRequest(
      'textDocument/inlayHint',
      { textDocument: { uri }, range: { start: { line: 0, character: 0 }, end: { line: 2, character: 0 } } },
      source.token,
    );
    source.cancel();
    await assert.rejects(pending, (e) => e.code === -32800 && /explicit cancellation/.test(e.message));
  });

  await t.test('bad input leaves the server serving', async () => {
    // A range far past the end of the document: the text is appended at the end.
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 5 },
      contentChanges: [
        { range: { start: { line: 999, character: 5 }, end: { line: 999, character: 9 } }, text: 'z: int = ""\n' },
      ],
    });
    // Unknown document, malformed notebook cells.
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: 'file:///nowhere/unknown.py', version: 1 },
      contentChanges: [{ text: 'x' }],
    });
    server.connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: { uri: 'file:///nb/bad.ipynb', notebookType: 'jupyter-notebook', version: 1, cells: 'x' },
      cellTextDocuments: [],
    });
    // A cell of a kind that does not exist.
    server.connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: {
        uri: 'file:///nb/kind.ipynb', notebookType: 'jupyter-notebook', version: 1,
        cells: [{ kind: 3, document: 'vscode-notebook-cell:/nb/kind.ipynb#c1' }],
      },
      cellTextDocuments: [{ uri: 'vscode-notebook-cell:/nb/kind.ipynb#c1', languageId: 'python', version: 1, text: 'x = 1\n' }],
    });
    const next = server.diagnostics.next((p) => p.uri === uri && p.version === 6, 'version 6');
    server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri, version: 6 },
      contentChanges: [{ text: 'x: int = 1\n' }],
    });
    assert.deepEqual(errorsOf(await next), []);
    const report = await server.connection.sendRequest('textDocument/diagnostic', {
      textDocument: { uri },
    });
    assert.equal(report.items.length, 0);
  });

  await t.test('a notebook: one diagnostics list per cell', async () => {
    const nb = pathToFileURL(path.join(root, 'n.ipynb')).href;
    // Cells in the scheme editors give them; a cell's list is sent even when it is empty.
    const cellBase = `vscode-notebook-cell:${path.join(root, 'n.ipynb')}`;
    const cell1 = `${cellBase}#c1`;
    const cell2 = `${cellBase}#c2`;
    const c1 = server.diagnostics.next((p) => p.uri === cell1, 'cell 1');
    const c2 = server.diagnostics.next((p) => p.uri === cell2, 'cell 2');
    server.connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: {
        uri: nb,
        notebookType: 'jupyter-notebook',
        version: 1,
        cells: [
          { kind: 2, document: cell1 },
          { kind: 2, document: cell2 },
        ],
      },
      cellTextDocuments: [
        { uri: cell1, languageId: 'python', version: 1, text: 'a = 1\n' },
        { uri: cell2, languageId: 'python', version: 1, text: 'b: str = a\n' },
      ],
    });
    assert.deepEqual(errorsOf(await c1), []);
    const second = await c2;
    assert.deepEqual(errorsOf(second), ['bad-assignment']);
    assert.equal(second.diagnostics[0].range.start.line, 0);
    const fixed = server.diagnostics.next(
      (p) => p.uri === cell2 && p.diagnostics.length === 0,
      'cell 2 fixed',
    );
    server.connection.sendNotification('notebookDocument/didChange', {
      notebookDocument: { uri: nb, version: 2 },
      change: {
        cells: {
          textContent: [
            { document: { uri: cell2, version: 2 }, changes: [{ bogus: true }, { text: 'b: int = a\n' }] },
          ],
        },
      },
    });
    await fixed;
  });

  await t.test('a markdown cell turned into code keeps its text', async () => {
    const nb = pathToFileURL(path.join(root, 'kinds.ipynb')).href;
    const cellBase = `vscode-notebook-cell:${path.join(root, 'kinds.ipynb')}`;
    const prose = `${cellBase}#m1`;
    const code = `${cellBase}#c1`;
    server.connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: {
        uri: nb,
        notebookType: 'jupyter-notebook',
        version: 1,
        cells: [
          { kind: 1, document: prose },
          { kind: 2, document: code },
        ],
      },
      cellTextDocuments: [
        { uri: prose, languageId: 'markdown', version: 1, text: 'x: int = "a"\n' },
        { uri: code, languageId: 'python', version: 1, text: 'y = 1\n' },
      ],
    });
    const turned = server.diagnostics.next(
      (p) => p.uri === prose && p.diagnostics.length > 0,
      'the former markdown cell',
    );
    server.connection.sendNotification('notebookDocument/didChange', {
      notebookDocument: { uri: nb, version: 2 },
      change: { cells: { data: [{ kind: 2, document: prose }] } },
    });
    assert.deepEqual(errorsOf(await turned), ['bad-assignment']);
  });

  await t.test('a workspace folder added asks for its settings', async () => {
    const before = server.configurationRequests.length;
    server.connection.sendNotification('workspace/didChangeWorkspaceFolders', {
      event: { added: [{ uri: pathToFileURL(path.join(root, 'other')).href, name: 'o' }], removed: [] },
    });
    const deadline = Date.now() + 30000;
    while (server.configurationRequests.length === before && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 20));
    const last = server.configurationRequests.at(-1);
    assert.equal(last.items.length, 3);
  });

  await t.test('a save rechecks with progress, and sends no list that did not change', async () => {
    fs.writeFileSync(path.join(root, 'main.py'), 'x: int = 1\n');
    const seen = server.diagnostics.seen.length;
    const ends = () => server.progress.filter((p) => p.value.kind === 'end').length;
    const endsBefore = ends();
    server.connection.sendNotification('textDocument/didSave', { textDocument: { uri } });
    const deadline = Date.now() + 30000;
    while (ends() === endsBefore && Date.now() < deadline)
      await new Promise((r) => setTimeout(r, 20));
    const kinds = server.progress.map((p) => p.value.kind);
    assert.equal(kinds[0], 'begin');
    assert.ok(ends() > endsBefore, JSON.stringify(kinds));
    assert.match(server.progress[0].token, /^torvane-progress-\d+$/);
    // The saved text is the one the editor's list was made from.
    await server.connection.sendRequest('textDocument/diagnostic', { textDocument: { uri } });
    assert.deepEqual(
      server.diagnostics.seen.slice(seen).filter((p) => p.uri === uri),
      [],
    );
  });

  await t.test('unknown requests and shutdown', async () => {
    await assert.rejects(
      server.connection.sendRequest('workspace/executeCommand', { command: 'x' }),
      (e) => e.code === -32601 && /workspace\/executeCommand/.test(e.message),
    );
    assert.equal(await shutdown(server), 0);
    // Every piece of bad input left a line that says what was wrong.
    assert.match(server.stderr(), /Could not decode `LspConfig`/);
    assert.match(server.stderr(), /File not found in open_files|Could not convert uri/);
    assert.match(server.stderr(), /range outside the document/);
    assert.match(server.stderr(), /Could not read the parameters of notebookDocument\/didOpen/);
    assert.match(server.stderr(), /dropped 1 unreadable change/);
    assert.match(server.stderr(), /invalid value: 3, expected 1 or 2/);
  });
});

// Protocol edges: a second "initialize" is refused; frames the client library would not write,
// written raw beside it (the server's answers read off its output): a body cut short after a
// request's id gets -32700 under that id, a batch gets -32600, and the session goes on; the
// input ending inside a request's body gets -32700 for it before the server ends.
test('protocol edges: a second initialize, bodies cut short, a batch', async () => {
  const root = makeProject();
  const server = start(root, {});
  await initialize(server, root);
  await assert.rejects(
    server.connection.sendRequest('initialize', { processId: null, rootUri: null, capabilities: {} }),
    (e) => e.code === -32600,
  );
  let out = '';
  server.child.stdout.on('data', (d) => {
    out += d;
  });
  const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  server.child.stdin.write(frame('{"jsonrpc":"2.0","id":9001,"metho'));
  server.child.stdin.write(frame('[{"jsonrpc":"2.0","id":9002,"method":"textDocument/hover"}]'));
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  const report = await server.connection.sendRequest('textDocument/diagnostic', { textDocument: { uri } });
  assert.equal(report.kind, 'full');
  assert.match(out, /"id":9001,"error":\{"code":-32700/);
  assert.match(out, /"id":null,"error":\{"code":-32600,"message":"invalid body: a batch/);
  server.child.stdin.end('Content-Length: 100\r\n\r\n{"jsonrpc":"2.0","id":9003,"method":"textDocument/hover"');
  const [code] = await once(server.child, 'exit');
  assert.equal(code, 1, 'the end of the frame is lost');
  assert.match(out, /"id":9003,"error":\{"code":-32700/);
  server.connection.dispose();
});

test('workspace settings reach the configuration of the files they govern', async () => {
  const root = makeProject();
  fs.mkdirSync(path.join(root, 'vendored'));
  fs.writeFileSync(path.join(root, 'vendored', 'helper.py'), 'def f(x: int) -> int: return x\n');
  const text = 'from helper import f\ny: str = f(1)\n';
  fs.writeFileSync(path.join(root, 'main.py'), text);
  // The search path of the settings makes `helper` importable.
  const server = start(root, { torvane: { extraPaths: [path.join(root, 'vendored')] } });
  await initialize(server, root);
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  const opened = server.diagnostics.next((p) => p.uri === uri, 'open');
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text },
  });
  assert.deepEqual(errorsOf(await opened), ['bad-assignment']);
  assert.equal(await shutdown(server), 0);
});

test('pull diagnostics answer a report even where language services are off', async () => {
  const root = makeProject();
  const server = start(root, { torvane: { disableLanguageServices: true } });
  await initialize(server, root);
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  const opened = server.diagnostics.next((p) => p.uri === uri, 'open');
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: 'x: int = "a"\n' },
  });
  await opened;
  // Hover is one of the services switched off; diagnostics are not.
  assert.equal(await server.connection.sendRequest('textDocument/hover', {
    textDocument: { uri },
    position: { line: 0, character: 0 },
  }), null);
  const report = await server.connection.sendRequest('textDocument/diagnostic', { textDocument: { uri } });
  assert.deepEqual(report.items.map((d) => d.code), ['bad-assignment']);
  // A URI that names no file gets an empty report, not null.
  assert.deepEqual(
    await server.connection.sendRequest('textDocument/diagnostic', { textDocument: { uri: 'https://example.com/x.py' } }),
    { kind: 'full', items: [] },
  );
  assert.equal(await shutdown(server), 0);
});

// Starts the server in workspace mode on `root`, opens its main.py and gives the server, the
// URI of closed.py and what the server publishes for that file, which stays closed.
async function sweepClosedFile(root) {
  const server = start(root, { torvane: { diagnosticMode: 'workspace' } });
  await initialize(server, root);
  const closed = pathToFileURL(path.join(root, 'closed.py')).href;
  const swept = server.diagnostics.next((p) => p.uri === closed, 'the closed file');
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: 'x: int = 1\n' },
  });
  return { server, closed, published: await swept };
}

test('a workspace in workspace mode gets the errors of its closed files', async () => {
  const root = makeProject();
  fs.writeFileSync(path.join(root, 'closed.py'), 'z: str = 3\n');
  const { server, closed, published } = await sweepClosedFile(root);
  assert.deepEqual(errorsOf(published), ['bad-assignment']);
  assert.equal(published.version, undefined);
  // A pull for the closed file answers what the push published for it.
  const pulled = await server.connection.sendRequest('textDocument/diagnostic', { textDocument: { uri: closed } });
  assert.deepEqual(pulled.items.map((d) => d.code), ['bad-assignment']);
  assert.equal(await shutdown(server), 0);
});

test('a closed file in workspace mode shows its baselined errors nowhere', async () => {
  const root = makeProject();
  fs.writeFileSync(path.join(root, 'torvane.toml'), 'baseline = "baseline.json"\n');
  fs.writeFileSync(path.join(root, 'closed.py'), 'z: str = 3\nww: int = "q"\n');
  fs.writeFileSync(path.join(root, 'baseline.json'), JSON.stringify({
    errors: [{
      column: 11, path: 'closed.py', name: 'bad-assignment', severity: 'error',
      concise_description: "`Literal['q']` is not assignable to variable `ww` with type `int`",
    }],
  }));
  // Only the error the baseline does not hold; the baselined one is no error in a file the
  // editor does not show, as on the command line.
  const { server, published } = await sweepClosedFile(root);
  assert.deepEqual(published.diagnostics.map((d) => [d.range.start.line, d.severity]), [[0, 1]]);
  assert.equal(await shutdown(server), 0);
});

test('a save that fixes a baselined error prunes its entry from the baseline', async () => {
  const root = makeProject();
  fs.writeFileSync(path.join(root, 'torvane.toml'), 'baseline = "baseline.json"\nbaseline-auto-update = true\n');
  fs.writeFileSync(path.join(root, 'other.py'), 'y: int = "b"\n');
  const entry = (file, name, what) => ({
    column: 10, path: file, name: 'bad-assignment',
    concise_description: `\`Literal['${what}']\` is not assignable to variable \`${name}\` with type \`int\``,
    severity: 'error',
  });
  const baseline = path.join(root, 'baseline.json');
  const original = JSON.stringify({ errors: [entry('main.py', 'x', 'a'), entry('other.py', 'y', 'b')] }, null, 2);
  fs.writeFileSync(baseline, original);
  const server = start(root, {});
  await initialize(server, root);
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  const opened = server.diagnostics.next((p) => p.uri === uri, 'open');
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: 'x: int = "a"\n' },
  });
  // Baselined in an open file: shown as a hint.
  assert.deepEqual((await opened).diagnostics.map((d) => d.severity), [4]);
  server.connection.sendNotification('textDocument/didChange', {
    textDocument: { uri, version: 2 },
    contentChanges: [{ text: 'x: int = 1\n' }],
  });
  fs.writeFileSync(path.join(root, 'main.py'), 'x: int = 1\n');
  server.connection.sendNotification('textDocument/didSave', { textDocument: { uri } });
  const deadline = Date.now() + 30000;
  while (fs.readFileSync(baseline, 'utf8') === original && Date.now() < deadline)
    await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(JSON.parse(fs.readFileSync(baseline, 'utf8')).errors, [entry('other.py', 'y', 'b')]);
  assert.equal(await shutdown(server), 0);
});

test('an editor that never answers the settings request: the server goes on with defaults', async () => {
  const root = makeProject();
  const wait = 1500;
  const server = start(root, {}, {
    env: { TORVANE_LSP_INITIAL_CONFIGURATION_WAIT_MS: String(wait) },
    answerConfiguration: false,
  });
  const started = Date.now();
  await initialize(server, root);
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  const opened = server.diagnostics.next((p) => p.uri === uri, 'open after the deadline');
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: 'x: int = "a"\n' },
  });
  // Held back until the deadline, then analysed with the defaults.
  assert.deepEqual(errorsOf(await opened), ['bad-assignment']);
  assert.ok(Date.now() - started >= wait, `published after ${Date.now() - started} ms`);
  assert.equal(server.configurationRequests.length >= 1, true);
  assert.equal(await shutdown(server), 0);
  assert.match(server.stderr(), /No initial workspace configuration response after \d+\.\d\ds, continuing with defaults/);
});

test('a source database whose manifest changes is rebuilt and the diagnostics republished', async () => {
  const root = makeProject();
  // The build tool's stand-in prints the manifest the test rewrites.
  const query = path.join(root, 'query.sh');
  fs.writeFileSync(query, `#!/bin/sh\ncat '${path.join(root, 'manifest.json')}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(root, 'torvane.toml'),
    `skip-interpreter-query = true\n[build-system]\ntype = "custom"\ncommand = ["${query}"]\n`,
  );
  fs.mkdirSync(path.join(root, 'src', 'app'), { recursive: true });
  fs.mkdirSync(path.join(root, 'gen', 'api'), { recursive: true });
  const main = path.join(root, 'src', 'app', 'main.py');
  const text = 'from api.models import Model\nm: Model = Model()\n';
  fs.writeFileSync(main, text);
  fs.writeFileSync(path.join(root, 'gen', 'api', '__init__.py'), '');
  fs.writeFileSync(path.join(root, 'gen', 'api', 'models.py'), 'class Model: ...\n');
  const target = (srcs, more = '') =>
    `{"srcs": ${JSON.stringify(srcs)}, "python_version": "3.12", "python_platform": "linux"${more}}`;
  const manifest = (withApi) =>
    `{"db": {"//app": ${target({ 'app.main': ['src/app/main.py'] }, withApi ? ', "deps": ["//gen"]' : '')}` +
    (withApi ? `, "//gen": ${target({ api: ['gen/api/__init__.py'], 'api.models': ['gen/api/models.py'] })}` : '') +
    `}, "root": "${root}"}`;
  fs.writeFileSync(path.join(root, 'manifest.json'), manifest(false));
  const server = start(root, {});
  await initialize(server, root);
  const uri = pathToFileURL(main).href;
  const opened = server.diagnostics.next((p) => p.uri === uri, 'open');
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text },
  });
  // The database knows no `api` yet.
  assert.ok(errorsOf(await opened).includes('missing-import'), JSON.stringify(server.diagnostics.seen.at(-1)));
  // The build files change: the database is asked again, its new answer resolves the import.
  fs.writeFileSync(path.join(root, 'manifest.json'), manifest(true));
  const rebuilt = server.diagnostics.next((p) => p.uri === uri && !errorsOf(p).includes('missing-import'), 'after the rebuild');
  server.connection.sendNotification('workspace/didChangeWatchedFiles', {
    changes: [{ uri: pathToFileURL(path.join(root, 'manifest.json')).href, type: 2 }],
  });
  assert.deepEqual(errorsOf(await rebuilt), []);
  assert.equal(await shutdown(server), 0);
});

test('exit in the middle of a recheck ends the server cleanly', async () => {
  const root = makeProject();
  for (let i = 0; i < 200; i++) fs.writeFileSync(path.join(root, `m${i}.py`), `import main\nv${i}: int = ${i}\n`);
  const server = start(root, {});
  await initialize(server, root);
  const uri = pathToFileURL(path.join(root, 'main.py')).href;
  const opened = server.diagnostics.next((p) => p.uri === uri, 'open');
  server.connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: 'x: int = 1\n' },
  });
  await opened;
  server.connection.sendNotification('workspace/didChangeWatchedFiles', {
    changes: [{ uri: pathToFileURL(path.join(root, 'm1.py')).href, type: 1 }],
  });
  // Without "shutdown" first the protocol's exit code is 1; with it, 0.
  await server.connection.sendRequest('shutdown');
  await server.connection.sendNotification('exit');
  const [code] = await once(server.child, 'exit');
  assert.equal(code, 0);
  assert.deepEqual(fs.readdirSync(root).filter((n) => !/^m\d+\.py$/.test(n)).sort(), [
    'main.py',
    'other',
    'torvane.toml',
  ]);
});
