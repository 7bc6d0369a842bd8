// Semantic-token refresh requests, through the reference client over the real `torvane lsp`
// process (path in TORVANE): with main.py and lib.py open (main imports lib), an edit of lib
// that leaves what main shows alone asks for no refresh, one that turns a function main calls
// into a class asks for one (and main's tokens then differ), and a client that did not declare
// refresh support never gets one.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  initializeServer,
  makeProject,
  spawnServer,
  stopServer,
  until,
} from '../../non_wasm/testing/harness.mjs';

const libText = 'def make() -> int:\n    return 1\n';
const files = {
  'lib.py': libText,
  'main.py': 'from lib import make\nvalue = make()\n',
};

// A server on a fresh project whose client declares semantic-token refresh support or not;
// `refreshes` counts the refresh requests it got.
async function session(refreshSupport) {
  const project = makeProject(files);
  // The project is indexed on the event loop when the first file opens, so that no background
  // indexing ends in the middle of an edit and publishes on its own.
  const { child, connection } = spawnServer(project.root, {}, ['--indexing-mode', 'lazy-blocking']);
  const diagnostics = [];
  const state = { refreshes: 0 };
  connection.onNotification('textDocument/publishDiagnostics', (p) => diagnostics.push(p));
  connection.onRequest('workspace/semanticTokens/refresh', () => {
    state.refreshes += 1;
    return null;
  });
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  connection.onRequest(() => null);
  connection.listen();
  const workspace = { configuration: true, semanticTokens: { refreshSupport } };
  await initializeServer(connection, project.root, {
    workspace,
    textDocument: { semanticTokens: { requests: { full: true }, tokenTypes: [], tokenModifiers: [], formats: ['relative'] } },
  });
  const published = (uri, from, accept, what) =>
    until(
      () => diagnostics.slice(from).find((p) => p.uri === uri && accept(p)),
      what,
      () => JSON.stringify(diagnostics.slice(from)),
    );
  const open = async (rel) => {
    const from = diagnostics.length;
    await connection.sendNotification('textDocument/didOpen', {
      textDocument: { uri: project.uri(rel), languageId: 'python', version: 1, text: project.text(rel) },
    });
    await published(project.uri(rel), from, () => true, `${rel} opened`);
  };
  // main's tokens. The answer to a request comes after everything the server wrote before it,
  // so the refreshes counted after it are all those the earlier events caused.
  const mainTokens = async () =>
    (await connection.sendRequest('textDocument/semanticTokens/full', { textDocument: { uri: project.uri('main.py') } }))
      .data;
  let libVersion = 1;
  // Replaces lib's text and waits for its new diagnostics.
  const editLib = async (text) => {
    const from = diagnostics.length;
    libVersion += 1;
    const version = libVersion;
    await connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: project.uri('lib.py'), version },
      contentChanges: [{ text }],
    });
    await published(project.uri('lib.py'), from, (p) => p.version === version, `lib version ${version}`);
  };
  await open('main.py');
  await open('lib.py');
  return { project, child, connection, state, mainTokens, editLib };
}

test('a refresh is asked for only when another open document can show something new', async (t) => {
  const s = await session(true);
  const before = await s.mainTokens();
  let counted = s.state.refreshes;

  await t.test('an edit inside a body asks for none', async () => {
    await s.editLib('def make() -> int:\n    x = 1\n    return x\n');
    assert.deepEqual(await s.mainTokens(), before);
    assert.equal(s.state.refreshes, counted);
  });

  await t.test('turning what main calls into a class asks for one', async () => {
    await s.editLib('class make:\n    pass\n');
    await until(() => (s.state.refreshes > counted ? true : undefined), 'a refresh', () => `${s.state.refreshes}`);
    assert.notDeepEqual(await s.mainTokens(), before);
    counted = s.state.refreshes;
  });

  await t.test('typing on in the class body asks for none', async () => {
    await s.editLib('class make:\n    pass\n\n');
    await s.mainTokens();
    assert.equal(s.state.refreshes, counted);
  });

  await t.test('shutdown', async () => {
    assert.equal(await stopServer(s.child, s.connection), 0);
  });
  s.project.cleanup();
});

test('a client without refresh support never gets one', async () => {
  const s = await session(false);
  await s.editLib('class make:\n    pass\n');
  await s.editLib(libText);
  await s.mainTokens();
  assert.equal(s.state.refreshes, 0);
  assert.equal(await stopServer(s.child, s.connection), 0);
  s.project.cleanup();
});
