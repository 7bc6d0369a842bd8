// Untitled buffers, through the reference client over the real `torvane lsp` process (path in
// TORVANE): a document the editor has never saved has no file, and no configuration file governs
// it, so it is checked as a file of a project without configuration (the `basic` preset, or the
// editor's type-checking mode when one is set), and the user sees its errors, its hovers and its
// inlay hints as in any open file, pushed and pulled alike; an untitled notebook shows its errors
// in its cells. The workspace's project includes still decide for the files on disk.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { initializeServer, makeProject, spawnServer, stopServer, until } from '../../non_wasm/testing/harness.mjs';

const codes = (diagnostics) => diagnostics.map((d) => `${d.range.start.line}:${d.code}`).sort();

// A server on a project whose configuration covers src/ only, answering every settings request
// with `settings`.
function session(settings) {
  const project = makeProject({
    'torvane.toml': 'project-includes = ["src"]\n',
    'src/inside.py': 'ok: int = 1\n',
    'outside.py': 'print(missing_here)\n',
  });
  const { child, connection, stderr } = spawnServer(project.root);
  const diagnostics = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => diagnostics.push(p));
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => settings));
  connection.onRequest(() => null);
  connection.listen();
  const published = (uri, accept, what) =>
    until(
      () => diagnostics.find((p) => p.uri === uri && accept(p)),
      what,
      () => `${JSON.stringify(diagnostics)}\n${stderr()}`,
    );
  return { project, child, connection, published };
}

test('an untitled buffer is checked like an open file', async (t) => {
  const { project, child, connection, published } = session({});
  await initializeServer(connection, project.root, {
    workspace: { configuration: true },
    textDocument: { inlayHint: {}, diagnostic: {} },
    notebookDocument: { synchronization: {} },
  });
  // The `basic` preset reports the unknown name and leaves the assignment alone.
  const text = "x: int = 'a'\nprint(undefined_name)\ny = [x]\n";
  const buffer = 'untitled:Untitled-1';

  await t.test('its errors are published under its own URI', async () => {
    await connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri: buffer, languageId: 'python', version: 1, text },
    });
    const p = await published(buffer, (p) => p.version === 1, 'the buffer');
    assert.deepEqual(codes(p.diagnostics), ['1:unknown-name'], JSON.stringify(p));
    assert.equal(p.diagnostics[0].severity, 1);
  });

  await t.test('pull diagnostics answer the same errors', async () => {
    const report = await connection.sendRequest('textDocument/diagnostic', {
      textDocument: { uri: buffer },
    });
    assert.equal(report.kind, 'full');
    assert.deepEqual(codes(report.items), ['1:unknown-name'], JSON.stringify(report));
  });

  await t.test('hover and inlay hints answer', async () => {
    const hover = await connection.sendRequest('textDocument/hover', {
      textDocument: { uri: buffer },
      position: { line: 2, character: 0 },
    });
    assert.match(hover.contents.value, /list\[int\]/);
    const hints = await connection.sendRequest('textDocument/inlayHint', {
      textDocument: { uri: buffer },
      range: { start: { line: 0, character: 0 }, end: { line: 3, character: 0 } },
    });
    const labels = hints.map((h) => (typeof h.label === 'string' ? h.label : h.label.map((l) => l.value).join('')));
    assert.ok(labels.some((l) => /list\[int\]/.test(l)), JSON.stringify(hints));
  });

  await t.test('an edit that fixes the error clears the list', async () => {
    await connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: buffer, version: 2 },
      contentChanges: [{ text: 'x: int = 1\n' }],
    });
    const p = await published(buffer, (p) => p.version === 2, 'the edited buffer');
    assert.deepEqual(p.diagnostics, []);
  });

  await t.test('a file on disk outside the project includes still shows nothing', async () => {
    const uri = project.uri('outside.py');
    await connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri, languageId: 'python', version: 1, text: project.text('outside.py') },
    });
    const p = await published(uri, (p) => p.version === 1, 'the file outside the includes');
    assert.deepEqual(p.diagnostics, []);
  });

  await t.test('an untitled notebook shows its errors in its cell', async () => {
    const notebook = 'untitled:Untitled-2.ipynb';
    const cells = ['vscode-notebook-cell:Untitled-2.ipynb#a', 'vscode-notebook-cell:Untitled-2.ipynb#b'];
    await connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: {
        uri: notebook,
        notebookType: 'jupyter-notebook',
        version: 1,
        cells: cells.map((document) => ({ kind: 2, document })),
      },
      cellTextDocuments: [
        { uri: cells[0], languageId: 'python', version: 1, text: 'a: int = 1\n' },
        { uri: cells[1], languageId: 'python', version: 1, text: 'print(a, undefined_b)\n' },
      ],
    });
    const p = await published(cells[1], (p) => p.diagnostics.length > 0, 'the second cell');
    assert.deepEqual(codes(p.diagnostics), ['0:unknown-name'], JSON.stringify(p));
    assert.ok(p.diagnostics[0].range.start.character > 6, JSON.stringify(p));
    await published(cells[0], (p) => p.diagnostics.length === 0, 'the first cell');
    const report = await connection.sendRequest('textDocument/diagnostic', {
      textDocument: { uri: cells[1] },
    });
    assert.deepEqual(codes(report.items), ['0:unknown-name'], JSON.stringify(report));
  });

  await t.test('shutdown', async () => {
    assert.equal(await stopServer(child, connection), 0);
  });
  project.cleanup();
});

test("the editor's type-checking mode governs an untitled buffer", async (t) => {
  const { project, child, connection, published } = session({ torvane: { typeCheckingMode: 'default' } });
  await initializeServer(connection, project.root, { workspace: { configuration: true } });
  const buffer = 'untitled:Untitled-1';

  await t.test('the assignment the `basic` preset leaves alone is reported', async () => {
    await connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri: buffer, languageId: 'python', version: 1, text: "x: int = 'a'\n" },
    });
    const p = await published(buffer, (p) => p.version === 1, 'the buffer');
    assert.deepEqual(codes(p.diagnostics), ['0:bad-assignment'], JSON.stringify(p));
  });

  await t.test('shutdown', async () => {
    assert.equal(await stopServer(child, connection), 0);
  });
  project.cleanup();
});
