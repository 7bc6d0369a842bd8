// Completion, hover and signature help asked right after an edit, through the reference
// client over the real `torvane lsp` process (path in TORVANE): while the edit's solve runs,
// the server answers them from the new text solved only around the position; each answer
// must be the one the same request gets once the edit's diagnostics are out, and a completion
// must show what the edit wrote (a new or renamed attribute, a renamed local). The module is
// large enough that its solve is still running when the request arrives, and the server's
// debug log must show that some answers came before the solve.

import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  initializeServer,
  makeProject,
  positionAt,
  spawnServer,
  stopServer,
} from '../../non_wasm/testing/harness.mjs';

const helpers =
  "def helper(a: int, b: str = '') -> list[int]: ...\n" +
  'class Box:\n' +
  '    def __init__(self, n: int) -> None:\n' +
  '        self.n = n\n' +
  '    def size(self) -> int:\n' +
  '        return self.n\n';

// Functions that give the whole solve of the module some work.
let filler = '';
for (let i = 0; i < 150; i++) {
  filler +=
    `def filler_${i}(n: int):\n    total = [n] * ${i}\n    for k in range(n):\n` +
    `        total.append(k + ${i})\n    return total\n`;
}

// `head` is the edited part; markers `/*name*/` are where the requests ask.
const module = (head) => `from helpers import Box, helper\n${head}\n${filler}`;

const base =
  'def f():\n    return 1\n' +
  'class C:\n' +
  '    def __init__(self) -> None:\n        self.items: list[int] = []\n' +
  '    def a(self):\n        x = 0\n        return x\n' +
  '    def b(self):\n        return self.a()\n' +
  '    def c(self):\n        return f()\n';

// Each edit replaces the whole text; `asks` are the requests at its markers.
const edits = [
  {
    name: 'a statement added to a method, the same return type',
    head: base.replace('        x = 0\n', '        x = 0\n        y = x\n').replace(
      'return self.a()',
      'return self./*attr*/a()',
    ),
    asks: [['completion', 'attr'], ['hover', 'attr']],
  },
  {
    name: 'the return type of a method changed, asked where another method reads it',
    head: base.replace('return x', "return 'one'").replace('return self.a()', 'return self./*attr*/a()'),
    asks: [['completion', 'attr'], ['hover', 'attr']],
  },
  {
    name: 'a method assigns a new attribute',
    head: base.replace('        x = 0\n', '        self.extra = 0\n').replace(
      'return self.a()',
      'return self./*attr*/a()',
    ),
    asks: [['completion', 'attr']],
    sees: { attr: ['extra', 'items', 'a'] },
  },
  {
    name: 'a new attribute read in the method that assigns it',
    head: base.replace('        x = 0\n', '        self.fresh = 0\n        self./*own*/\n        x = 0\n'),
    asks: [['completion', 'own']],
    sees: { own: ['fresh', 'items', 'b'] },
  },
  {
    name: 'an attribute renamed where it is assigned',
    head: base
      .replace('self.items: list[int] = []', 'self.entries: list[int] = []')
      .replace('return self.a()', 'return self./*attr*/a()'),
    asks: [['completion', 'attr'], ['hover', 'attr']],
    sees: { attr: ['entries'] },
    misses: { attr: ['items'] },
  },
  {
    name: 'a local renamed, completed where it is read',
    head: base.replace('        x = 0\n        return x\n', '        x_total = 0\n        x/*local*/\n        return x_total\n'),
    asks: [['completion', 'local']],
    sees: { local: ['x_total'] },
    misses: { local: ['x'] },
  },
  {
    name: 'the function a method returns changed',
    head: base.replace('    return 1\n', '    return [1]\n').replace('return f()', 'return /*call*/f()'),
    asks: [['hover', 'call']],
  },
  {
    name: 'an attribute typed inside the edited method',
    head: base.replace('        x = 0\n', '        b = Box(1)\n        b./*typed*/\n        x = 0\n'),
    asks: [['completion', 'typed']],
  },
  {
    name: 'a call typed inside the edited method',
    head: base.replace('        x = 0\n', '        helper(1, /*args*/)\n        x = 0\n'),
    asks: [['signatureHelp', 'args'], ['completion', 'args']],
  },
  {
    name: 'a local typed in a new function, hovered where it is read',
    head: `${base}def g(n: int):\n    total = [n] * 3\n    return tot/*local*/al\n`,
    asks: [['hover', 'local'], ['completion', 'local']],
  },
];

// The labels of a completion answer (a list, or a list with `items`).
const labels = (answer) => new Set((Array.isArray(answer) ? answer : answer?.items ?? []).map((item) => item.label));

// The text without its markers, and the LSP position of each marker.
function strip(raw) {
  const positions = {};
  let text = '';
  let last = 0;
  for (const m of raw.matchAll(/\/\*([A-Za-z0-9_]+)\*\//g)) {
    text += raw.slice(last, m.index);
    positions[m[1]] = positionAt(text, text.length);
    last = m.index + m[0].length;
  }
  return { text: text + raw.slice(last), positions };
}

test('requests right after an edit answer as after its solve', async (t) => {
  const project = makeProject({ 'helpers.py': helpers, 'main.py': module(base) });
  // Indexed on the event loop when the file opens, so that no background recheck holds the
  // commit while the edits are validated.
  const { child, connection, stderr } = spawnServer(project.root, { TORVANE_LOG: 'debug' }, [
    '--indexing-mode',
    'lazy-blocking',
  ]);
  const diagnostics = [];
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    diagnostics.push(p);
    for (const w of waiters.splice(0)) w();
  });
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  connection.onRequest(() => null);
  connection.listen();
  await initializeServer(connection, project.root, { workspace: { configuration: true } });
  const uri = project.uri('main.py');
  const publishedVersion = async (version) => {
    const deadline = Date.now() + 60000;
    while (!diagnostics.some((p) => p.uri === uri && p.version === version)) {
      assert.ok(Date.now() < deadline, `no diagnostics of version ${version}: ${stderr()}`);
      await new Promise((resolve) => {
        waiters.push(resolve);
        setTimeout(resolve, 100);
      });
    }
  };
  await connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version: 1, text: project.text('main.py') },
  });
  await publishedVersion(1);

  const ask = ([method, marker], positions) =>
    connection.sendRequest(`textDocument/${method}`, {
      textDocument: { uri },
      position: positions[marker],
    });
  let version = 1;
  for (const edit of edits) {
    await t.test(edit.name, async () => {
      const { text, positions } = strip(module(edit.head));
      version += 1;
      // The requests go out with the change, before its solve can end.
      connection.sendNotification('textDocument/didChange', {
        textDocument: { uri, version },
        contentChanges: [{ text }],
      });
      const early = await Promise.all(edit.asks.map((a) => ask(a, positions)));
      await publishedVersion(version);
      const late = await Promise.all(edit.asks.map((a) => ask(a, positions)));
      for (let i = 0; i < edit.asks.length; i++) {
        assert.notEqual(late[i], null, `${edit.asks[i].join(' at ')} answered nothing`);
        assert.deepEqual(early[i], late[i], edit.asks[i].join(' at '));
      }
      // The early completions show what the edit wrote, not what the text said before.
      edit.asks.forEach(([method, marker], i) => {
        if (method !== 'completion') return;
        const shown = labels(early[i]);
        for (const label of edit.sees?.[marker] ?? []) assert.ok(shown.has(label), `${label} at ${marker}`);
        for (const label of edit.misses?.[marker] ?? []) assert.ok(!shown.has(label), `no ${label} at ${marker}`);
      });
    });
  }
  await t.test('edits in a burst, each followed by a request', async () => {
    // Each change comes right after the answer to the request that followed the one before,
    // as the editor sends them while the user types, so it usually drops the running solve
    // of the one before. The texts alternate; each answer must be that of its text once its
    // diagnostics are out.
    const texts = [0, 1].map((k) =>
      strip(module(base.replace('        x = 0\n', `        x = ${k}\n`).replace('return self.a()', 'return self./*attr*/a()'))),
    );
    const asks = [['completion', 'attr'], ['hover', 'attr']];
    const early = [];
    for (let i = 0; i < 12; i++) {
      const { text, positions } = texts[i % 2];
      version += 1;
      connection.sendNotification('textDocument/didChange', {
        textDocument: { uri, version },
        contentChanges: [{ text }],
      });
      early.push(await Promise.all(asks.map((a) => ask(a, positions))));
    }
    const late = [];
    for (const { text, positions } of texts) {
      version += 1;
      connection.sendNotification('textDocument/didChange', {
        textDocument: { uri, version },
        contentChanges: [{ text }],
      });
      await publishedVersion(version);
      late.push(await Promise.all(asks.map((a) => ask(a, positions))));
    }
    for (let i = 0; i < early.length; i++) assert.deepEqual(early[i], late[i % 2], `edit ${i}`);
  });
  // Asked while the solve ran, not only after it.
  assert.match(stderr(), /before the edit's solve/);
  assert.equal(await stopServer(child, connection), 0);
  project.cleanup();
});
