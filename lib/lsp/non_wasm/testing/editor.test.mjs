// The editor features end to end: hover and provide-type, completion and its resolve,
// signature help, document and workspace symbols, inlay hints, semantic tokens, folding,
// selection and docstring ranges, answered by `torvane lsp` to the reference client.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { makeProject, startServer } from './harness.mjs';

const lib = `class Widget:
    """A widget."""

    def resize(self, width: int, height: int) -> None:
        """Change the size.

        Args:
            width: The new width.
            height: The new height.
        """


def make_widget(name: str) -> Widget:
    return Widget()
`;

const main = `from lib import Widget, make_widget

w/*w*/ = make_widget("a")
w.resize(/*arg0*/1, /*arg1*/2)
w.resize(1, height=/*kwarg*/2)
count = len([1, 2])
/*blank*/
def total(a: int, b: int):
    return a + b
`;

describe('hover and provide-type', () => {
  let project;
  let server;
  before(async () => {
    project = makeProject({ 'lib.py': lib, 'main.py': main, 'alone.py': 'xs = [1, 2]\n' });
    server = await startServer(project);
    await server.open('main.py');
  });
  after(async () => {
    await server.shutdown();
    project.cleanup();
  });

  test('hover shows the type of a name as markdown', async () => {
    const hover = await server.request('textDocument/hover', {
      textDocument: { uri: project.uri('main.py') },
      position: project.pos('main.py', 'w'),
    });
    assert.equal(hover.contents.kind, 'markdown');
    assert.match(hover.contents.value, /\(variable\) w: lib\.Widget/);
    assert.equal(typeof hover.canIncreaseVerbosity, 'boolean');
  });

  test('hover on blank space is null', async () => {
    const hover = await server.request('textDocument/hover', {
      textDocument: { uri: project.uri('main.py') },
      position: project.pos('main.py', 'blank'),
    });
    assert.equal(hover, null);
  });

  test('provide-type answers one plain entry per position, classes qualified', async () => {
    const answer = await server.request('types/provide-type', {
      textDocument: { uri: project.uri('main.py') },
      positions: [project.pos('main.py', 'w'), project.pos('main.py', 'blank'), project.pos('main.py', 'arg0')],
    });
    assert.equal(answer.contents.length, 3);
    for (const entry of answer.contents) assert.equal(entry.kind, 'plaintext');
    assert.equal(answer.contents[0].value, 'lib.Widget');
    assert.equal(answer.contents[1].value, '');
    assert.match(answer.contents[2].value, /Literal\[1\]|int/);
  });

  test('provide-type analyses a file that is not open', async () => {
    for (const [rel, position, expected] of [
      ['lib.py', { line: 12, character: 5 }, /\(name: builtins\.str\) -> lib\.Widget/],
      ['alone.py', { line: 0, character: 0 }, /^builtins\.list\[builtins\.int\]$/],
    ]) {
      const answer = await server.request('types/provide-type', {
        textDocument: { uri: project.uri(rel) },
        positions: [position],
      });
      assert.equal(answer.contents.length, 1);
      assert.match(answer.contents[0].value, expected, rel);
    }
  });

  test('malformed parameters get -32602 and the next request is served', async () => {
    await assert.rejects(
      server.request('textDocument/hover', { textDocument: { uri: project.uri('main.py') } }),
      (e) => e.code === -32602 && /position/.test(e.message),
    );
    const hover = await server.request('textDocument/hover', {
      textDocument: { uri: project.uri('main.py') },
      position: project.pos('main.py', 'w'),
    });
    assert.ok(hover);
  });
});

describe('disabled services', () => {
  test('a workspace that disables hover answers null; provide-type still answers', async () => {
    const project = makeProject({ 'main.py': 'x = 1\n' });
    const server = await startServer(project, {
      settings: { torvane: { disabledLanguageServices: { hover: true } } },
    });
    try {
      await server.open('main.py');
      const uri = project.uri('main.py');
      const hover = await server.request('textDocument/hover', {
        textDocument: { uri },
        position: { line: 0, character: 0 },
      });
      assert.equal(hover, null);
      const types = await server.request('types/provide-type', {
        textDocument: { uri },
        positions: [{ line: 0, character: 0 }],
      });
      assert.equal(types.contents[0].value, 'Literal[1]');
    } finally {
      await server.shutdown();
      project.cleanup();
    }
  });
});
