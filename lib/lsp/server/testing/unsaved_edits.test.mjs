// Unsaved edits and the modules that import them, through the reference client over the real
// `torvane lsp` process (path in TORVANE): with main.py and lib.py open and mid.py closed
// (main imports lib directly and through mid), what the user types in lib is what main is
// checked against, in its published diagnostics and in hover; closing lib without saving puts
// the file on disk back.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { initializeServer, makeProject, spawnServer, stopServer } from '../../non_wasm/testing/harness.mjs';

const libText = 'def f(x: int) -> int:\n    return x\n';
const files = {
  'lib.py': libText,
  'mid.py': 'from lib import f\nvalue = f(1)\n',
  'main.py': 'from lib import f\nimport mid\n/*call*/f(1)\nn: int = mid.value\n',
};

const codes = (p) => p.diagnostics.map((d) => `${d.range.start.line}:${d.code}`).sort();

test('unsaved edits reach the modules that import them', async (t) => {
  const project = makeProject(files);
  // At debug level the server logs how many modules each validation solved.
  const { child, connection, stderr } = spawnServer(project.root, { TORVANE_LOG: 'debug' });
  const diagnostics = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => diagnostics.push(p));
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  connection.onRequest(() => null);
  connection.listen();
  await initializeServer(connection, project.root, { workspace: { configuration: true } });
  const main = project.uri('main.py');
  const lib = project.uri('lib.py');
  let libVersion = 1;

  // The next publication for `uri` after `from` (an index into the publications) that
  // satisfies `accept`.
  const published = (uri, from, accept, what) =>
    new Promise((resolve, reject) => {
      const deadline = Date.now() + 60000;
      const poll = () => {
        const found = diagnostics.slice(from).find((p) => p.uri === uri && accept(p));
        if (found) return resolve(found);
        if (Date.now() > deadline) {
          return reject(new Error(`timed out waiting for ${what}: ${JSON.stringify(diagnostics.slice(from))}`));
        }
        setTimeout(poll, 10);
      };
      poll();
    });
  // Replaces lib's unsaved text; main's publication from the validation of that version.
  const editLib = async (text) => {
    const from = diagnostics.length;
    libVersion += 1;
    const version = libVersion;
    await connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: lib, version },
      contentChanges: [{ text }],
    });
    await published(lib, from, (p) => p.version === version, `lib version ${version}`);
    // Both come from one validation; main's may have gone out first.
    return published(main, from, () => true, `main after lib version ${version}`);
  };
  const open = (rel) =>
    connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri: project.uri(rel), languageId: 'python', version: 1, text: project.text(rel) },
    });
  const hoverCall = async () => {
    const hover = await connection.sendRequest('textDocument/hover', {
      textDocument: { uri: main },
      position: project.pos('main.py', 'call'),
    });
    return hover.contents.value;
  };

  await t.test('both open: nothing wrong', async () => {
    let from = diagnostics.length;
    await open('main.py');
    assert.deepEqual(codes(await published(main, from, () => true, 'main opened')), []);
    from = diagnostics.length;
    await open('lib.py');
    await published(lib, from, () => true, 'lib opened');
  });

  await t.test('a new required parameter shows in the open importer, and in its hover', async () => {
    const after = await editLib('def f(x: int, y: int) -> int:\n    return x\n');
    assert.deepEqual(codes(after), ['2:missing-argument']);
    assert.match(await hoverCall(), /y: int/);
  });

  await t.test('undoing the edit clears the error and the hover', async () => {
    assert.deepEqual(codes(await editLib(libText)), []);
    assert.doesNotMatch(await hoverCall(), /y: int/);
  });

  await t.test('a changed return type reaches the open importer through a closed module', async () => {
    const after = await editLib('def f(x: int) -> str:\n    return str(x)\n');
    assert.deepEqual(codes(after), ['3:bad-assignment']);
  });

  await t.test('an edit inside a function body solves the edited module alone', async () => {
    const before = stderr().length;
    const after = await editLib('def f(x: int) -> str:\n    return str(x + 1)\n');
    assert.deepEqual(codes(after), ['3:bad-assignment']);
    const solved = [...stderr().slice(before).matchAll(/\((\d+) module\(s\) solved/g)];
    assert.deepEqual(solved.map((m) => m[1]), ['1'], stderr().slice(before));
  });

  await t.test('closing the edited file without saving puts the file on disk back', async () => {
    const from = diagnostics.length;
    await connection.sendNotification('textDocument/didClose', { textDocument: { uri: lib } });
    assert.deepEqual(codes(await published(main, from, (p) => p.diagnostics.length === 0, 'main after the close')), []);
    assert.doesNotMatch(await hoverCall(), /-> str/);
  });

  await t.test('shutdown', async () => {
    assert.equal(await stopServer(child, connection), 0);
  });
  project.cleanup();
});
