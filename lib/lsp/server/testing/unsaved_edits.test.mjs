// Unsaved edits and the modules that import them, through the reference client over the real
// `torvane lsp` process (path in TORVANE): with main.py and lib.py open and mid.py closed
// (main imports lib directly and through mid), what the user types in lib is what main is
// checked against, in its published diagnostics and in hover (main's list is sent again only
// when the edit changed it); closing lib without saving puts the file on disk back.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  initializeServer,
  makeProject,
  spawnServer,
  stopServer,
  until,
} from '../../non_wasm/testing/harness.mjs';

const libText = 'def f(x: int) -> int:\n    return x\n';
const files = {
  'lib.py': libText,
  'mid.py': 'from lib import f\nvalue = f(1)\n',
  'main.py': 'from lib import f\nimport mid\n/*call*/f(1)\nn: int = mid.value\n',
};

const codes = (p) => p.diagnostics.map((d) => `${d.range.start.line}:${d.code}`).sort();
const sameCodes = (expected) => (p) => JSON.stringify(codes(p)) === JSON.stringify(expected);

test('unsaved edits reach the modules that import them', async (t) => {
  const project = makeProject(files);
  // At debug level the server logs how many modules each validation solved. The project is
  // indexed on the event loop when the first file opens, so that no background indexing ends
  // in the middle of an edit and publishes on its own.
  const { child, connection, stderr } = spawnServer(project.root, { TORVANE_LOG: 'debug' }, [
    '--indexing-mode',
    'lazy-blocking',
  ]);
  const diagnostics = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => diagnostics.push(p));
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  connection.onRequest(() => null);
  connection.listen();
  await initializeServer(connection, project.root, { workspace: { configuration: true } });
  const main = project.uri('main.py');
  const lib = project.uri('lib.py');
  let libVersion = 1;

  // A publication for `uri` after `from` (an index into the publications) that satisfies
  // `accept`.
  const published = (uri, from, accept, what) =>
    until(
      () => diagnostics.slice(from).find((p) => p.uri === uri && accept(p)),
      what,
      () => JSON.stringify(diagnostics.slice(from)),
    );
  // Replaces lib's unsaved text and waits for its validation, and for main's diagnostics to be
  // `expected`.
  const editLib = async (text, expected) => {
    const from = diagnostics.length;
    libVersion += 1;
    const version = libVersion;
    await connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: lib, version },
      contentChanges: [{ text }],
    });
    await published(lib, from, (p) => p.version === version, `lib version ${version}`);
    await published(main, from, sameCodes(expected), `main with ${expected} after lib version ${version}`);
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
    await published(main, from, sameCodes([]), 'main opened');
    from = diagnostics.length;
    await open('lib.py');
    await published(lib, from, sameCodes([]), 'lib opened');
  });

  await t.test('a new required parameter shows in the open importer, and in its hover', async () => {
    await editLib('def f(x: int, y: int) -> int:\n    return x\n', ['2:missing-argument']);
    assert.match(await hoverCall(), /y: int/);
  });

  await t.test('undoing the edit clears the error and the hover', async () => {
    await editLib(libText, []);
    assert.doesNotMatch(await hoverCall(), /y: int/);
  });

  await t.test('a changed return type reaches the open importer through a closed module', async () => {
    const from = diagnostics.length;
    const logged = stderr().length;
    await editLib('def f(x: int) -> str:\n    return str(x)\n', ['3:bad-assignment']);
    // The edited document's list went out once, as soon as lib was solved, and before main's:
    // the importers its edit makes solve again do not hold it back.
    const sent = diagnostics.slice(from).map((p) => `${p.uri === lib ? 'lib' : 'main'}@${p.version}`);
    assert.deepEqual(sent.filter((s) => s.startsWith('lib')), [`lib@${libVersion}`], JSON.stringify(sent));
    assert.ok(sent.indexOf(`lib@${libVersion}`) < sent.findIndex((s) => s.startsWith('main')), JSON.stringify(sent));
    await until(
      () => (/The edited document's diagnostics went out/.test(stderr().slice(logged)) ? true : undefined),
      'the early publication of the edited document',
      () => stderr().slice(logged),
    );
  });

  await t.test('an edit inside a function body solves the edited module alone, and sends its list alone', async () => {
    // The previous edit's validation logs its line just after publishing, which is what the
    // edit waited for: let that line arrive before counting from here.
    const validationLines = () => [...stderr().matchAll(/\(\d+ module\(s\) solved/g)].length;
    for (let seen = -1; seen !== validationLines(); ) {
      seen = validationLines();
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    const before = stderr().length;
    const from = diagnostics.length;
    libVersion += 1;
    const version = libVersion;
    await connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: lib, version },
      contentChanges: [{ text: 'def f(x: int) -> str:\n    return str(x + 1)\n' }],
    });
    await published(lib, from, (p) => p.version === version, `lib version ${version}`);
    // The validation logs its line once it has published.
    const solved = await until(
      () => {
        const found = [...stderr().slice(before).matchAll(/\((\d+) module\(s\) solved/g)];
        return found.length > 0 ? found.map((m) => m[1]) : undefined;
      },
      'the validation line',
      () => stderr().slice(before),
    );
    assert.deepEqual(solved, ['1'], stderr().slice(before));
    // main's errors are the ones it shows: its list is not sent again. The answer to a request
    // comes after everything the server wrote before it.
    assert.match(await hoverCall(), /-> str/);
    assert.deepEqual(
      diagnostics.slice(from).map((p) => p.uri),
      [lib],
      JSON.stringify(diagnostics.slice(from)),
    );
  });

  await t.test('closing the edited file without saving puts the file on disk back', async () => {
    const from = diagnostics.length;
    await connection.sendNotification('textDocument/didClose', { textDocument: { uri: lib } });
    await published(main, from, sameCodes([]), 'main after the close');
    assert.doesNotMatch(await hoverCall(), /-> str/);
  });

  await t.test('shutdown', async () => {
    assert.equal(await stopServer(child, connection), 0);
  });
  project.cleanup();
});
