// The editor features end to end: hover and provide-type, completion and its resolve,
// signature help, document and workspace symbols, inlay hints, semantic tokens, folding,
// selection and docstring ranges, answered by `torvane lsp` to the reference client.

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { makeProject, startServer, torvane } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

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

// A project served for the tests of one block: written and started (with the `startServer`
// options) before them with `open` opened, shut down and removed after them.
// `at(method, rel, marker)` asks `method` at a marker of `rel`.
function servedDuringBlock(files, open = ['main.py'], options = {}) {
  const session = {};
  before(async () => {
    session.project = makeProject(files);
    session.server = await startServer(session.project, options);
    for (const rel of open) await session.server.open(rel);
  });
  after(async () => {
    await session.server.shutdown();
    session.project.cleanup();
  });
  session.at = (method, rel, marker) =>
    session.server.request(method, {
      textDocument: { uri: session.project.uri(rel) },
      position: session.project.pos(rel, marker),
    });
  return session;
}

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

describe('hover docstrings of stubs beside their sources', () => {
  // The stub declares without docstrings, except `documented`; the source documents all.
  const stub = `class /*stubClass*/Foo:
    def method(self) -> int: ...

class Undocumented: ...

def func() -> int: ...

def documented() -> int:
    """From the stub."""
`;
  const source = `class Foo:
    """Foo from the source."""

    def method(self):
        """method from the source."""
        return 1


class Undocumented:
    pass


def func():
    """func from the source."""
    return 1


def documented():
    """From the source."""
    return 1
`;
  const main = `from lib import Foo, Undocumented, documented, func

/*imported*/Foo
/*alias*/K = Foo
/*construction*/Foo()
Foo()./*method*/method()
/*func*/func()
/*documented*/documented()
/*undocumented*/Undocumented
`;
  const session = servedDuringBlock({ 'lib.pyi': stub, 'lib.py': source, 'main.py': main }, ['main.py', 'lib.pyi']);

  test('a stub without a docstring shows the source\'s; a stub\'s own docstring wins', async () => {
    for (const [rel, marker, docstring] of [
      ['main.py', 'imported', 'Foo from the source.'],
      ['main.py', 'alias', 'Foo from the source.'],
      ['main.py', 'construction', 'Foo from the source.'],
      ['main.py', 'method', 'method from the source.'],
      ['main.py', 'func', 'func from the source.'],
      ['main.py', 'documented', 'From the stub.'],
      ['main.py', 'undocumented', null],
      ['lib.pyi', 'stubClass', 'Foo from the source.'],
    ]) {
      const hover = await session.at('textDocument/hover', rel, marker);
      // The docstring section follows the code block.
      const section = /```\n---\n(.*)/.exec(hover.contents.value)?.[1] ?? null;
      assert.equal(section, docstring, `${rel} ${marker}`);
    }
  });
});

// A module the editor does not check itself holds only the answers its importers asked for,
// and once indexed only its exported ones: neither holds a parameter that a keyword names.
for (const mode of ['none', 'lazy-blocking']) {
  describe(`keyword arguments of calls into other modules (indexing ${mode})`, () => {
    const lib = `def plain(/*x*/x: int, *, label: str = "") -> int:
    """Plain.

    Args:
        x: The x value.
    """
    return x


def bare(x: int) -> int:
    return x


class C:
    def __init__(self, /*width*/width: int) -> None:
        self.width = width

    def meth(self, /*k*/k: str) -> None: ...
`;
    const source = `def stubbed(/*sx*/x):
    return x
`;
    const stub = `def stubbed(/*stubx*/x: bytes) -> bytes:
    """Stubbed.

    Args:
        x: The x of the stub.
    """
`;
    const main = `from lib import C, bare, plain
from other import stubbed

plain(/*plain*/x=1)
plain(1, /*label*/label="a")
C(1)./*m*/meth(/*meth*/k="a")
C(/*ctor*/width=2)
bare(/*bare*/x=1)
plain(/*nope*/nope=1)
stubbed(/*stubbed*/x=b"")
`;
    const session = servedDuringBlock(
      { 'lib.py': lib, 'other.py': source, 'other.pyi': stub, 'main.py': main },
      ['main.py'],
      { args: ['--indexing-mode', mode] },
    );
    const code = (hover) => /```python\n(.*)\n```/.exec(hover?.contents.value ?? '')?.[1] ?? null;

    test('hover shows the parameter and its documentation', async () => {
      for (const [marker, shown, documentation] of [
        ['plain', '(parameter) x: int', 'The x value.'],
        ['label', '(parameter) label: str', null],
        ['meth', '(parameter) k: str', null],
        ['ctor', '(variable) width: int', null],
        ['bare', '(parameter) x: int', null],
        ['stubbed', '(parameter) x: bytes', 'The x of the stub.'],
      ]) {
        const hover = await session.at('textDocument/hover', 'main.py', marker);
        assert.equal(code(hover), shown, marker);
        const section = /\*\*Parameter `[a-z]+`\*\*\n(.*)/.exec(hover.contents.value)?.[1] ?? null;
        assert.equal(section, documentation, marker);
      }
      assert.equal(await session.at('textDocument/hover', 'main.py', 'nope'), null);
    });

    test('definition and declaration land on the parameter', async () => {
      const { project } = session;
      for (const [marker, definition, declaration] of [
        ['plain', ['lib.py', 'x'], ['lib.py', 'x']],
        ['meth', ['lib.py', 'k'], ['lib.py', 'k']],
        ['ctor', ['lib.py', 'width'], ['lib.py', 'width']],
        ['stubbed', ['other.py', 'sx'], ['other.pyi', 'stubx']],
      ]) {
        for (const [method, [rel, at]] of [
          ['textDocument/definition', definition],
          ['textDocument/declaration', declaration],
        ]) {
          const found = await session.at(method, 'main.py', marker);
          const locations = Array.isArray(found) ? found : [found];
          assert.equal(locations.length, 1, `${method} ${marker}`);
          assert.equal(locations[0].uri, project.uri(rel), `${method} ${marker}`);
          assert.deepEqual(locations[0].range.start, project.pos(rel, at), `${method} ${marker}`);
        }
      }
    });
  });
}

describe('workspace switches', () => {
  test('disabled services answer null; provide-type still answers', async () => {
    const project = makeProject({ 'main.py': 'x = 1\ndef f():\n    return 1\n' });
    const server = await startServer(project, {
      settings: {
        torvane: {
          disabledLanguageServices: {
            hover: true,
            completion: true,
            signatureHelp: true,
            inlayHint: true,
            semanticTokens: true,
            documentSymbol: true,
          },
        },
      },
      capabilities: { textDocument: { documentSymbol: { hierarchicalDocumentSymbolSupport: true } } },
    });
    try {
      await server.open('main.py');
      const textDocument = { uri: project.uri('main.py') };
      const position = { line: 0, character: 0 };
      const range = { start: position, end: { line: 3, character: 0 } };
      for (const [method, params] of [
        ['textDocument/hover', { textDocument, position }],
        ['textDocument/completion', { textDocument, position }],
        ['textDocument/signatureHelp', { textDocument, position }],
        ['textDocument/inlayHint', { textDocument, range }],
        ['textDocument/semanticTokens/full', { textDocument }],
        ['textDocument/semanticTokens/range', { textDocument, range }],
        ['textDocument/documentSymbol', { textDocument }],
      ]) {
        assert.equal(await server.request(method, params), null, method);
      }
      const types = await server.request('types/provide-type', { textDocument, positions: [position] });
      assert.equal(types.contents[0].value, 'Literal[1]');
      const folds = await server.request('textDocument/foldingRange', { textDocument });
      assert.equal(folds.length, 1);
    } finally {
      await server.shutdown();
      project.cleanup();
    }
  });

  test('hover expands a named union at any verbosity above 0, however large', async () => {
    const project = makeProject({ 'main.py': 'type U = int | str\ndef f(u: U) -> None:\n    u\n' });
    const server = await startServer(project);
    try {
      await server.open('main.py');
      const hover = (verbosityLevel) =>
        server.request('textDocument/hover', {
          textDocument: { uri: project.uri('main.py') },
          position: { line: 2, character: 4 },
          verbosityLevel,
        });
      const plain = await hover(0);
      const expanded = await hover(1);
      assert.equal(plain.canIncreaseVerbosity, true);
      assert.notEqual(plain.contents.value, expanded.contents.value);
      // Past the range of a 32-bit integer: still a request for more, not a wrapped 0.
      assert.deepEqual(await hover(2 ** 32), expanded);
    } finally {
      await server.shutdown();
      project.cleanup();
    }
  });

  test('hover without go-to links when the workspace turns them off', async () => {
    const project = makeProject({ 'lib.py': 'class C: ...\n', 'main.py': 'from lib import C\nc = C()\n' });
    const links = async (settings) => {
      const server = await startServer(project, { settings });
      try {
        await server.open('main.py');
        const hover = await server.request('textDocument/hover', {
          textDocument: { uri: project.uri('main.py') },
          position: { line: 1, character: 0 },
        });
        return /Go to \[C\]/.test(hover.contents.value);
      } finally {
        await server.shutdown();
      }
    };
    try {
      assert.equal(await links({}), true);
      assert.equal(await links({ analysis: { showHoverGoToLinks: false } }), false);
    } finally {
      project.cleanup();
    }
  });
});

describe('completion', () => {
  const source = `import os

class Box:
    def open(self) -> None: ...
    def _hidden(self) -> None: ...
    size: int = 0

def build_box() -> Box:
    return Box()

b = build_box()
b./*attr*/
bu/*name*/
# b/*comment*/o
def place(box: Box, *, row: int = 0, column: int = 0) -> None: ...
place(b, row=1, /*afterkw*/)
place(b, row=b/*inkw*/)
def bu/*defname*/
`;
  let project;
  let server;
  const complete = (marker) =>
    server.request('textDocument/completion', {
      textDocument: { uri: project.uri('main.py') },
      position: project.pos('main.py', marker),
    });
  before(async () => {
    project = makeProject({ 'main.py': source });
    server = await startServer(project, {
      settings: { analysis: { completeFunctionParens: true } },
      capabilities: { textDocument: { completion: { completionItem: { snippetSupport: true } } } },
    });
    await server.open('main.py');
  });
  after(async () => {
    await server.shutdown();
    project.cleanup();
  });

  test('attributes of the receiver, public before private, with call snippets', async () => {
    const list = await complete('attr');
    assert.equal(list.isIncomplete, false);
    const labels = list.items.map((i) => i.label);
    for (const label of ['open', '_hidden', 'size']) assert.ok(labels.includes(label), label);
    const open = list.items.find((i) => i.label === 'open');
    const hidden = list.items.find((i) => i.label === '_hidden');
    assert.equal(open.sortText, '0.9999.open');
    assert.ok(open.sortText < hidden.sortText);
    assert.equal(open.insertText, 'open($0)');
    assert.equal(open.insertTextFormat, 2);
    const size = list.items.find((i) => i.label === 'size');
    assert.equal(size.insertText, undefined);
    // Sorted by sort text and without duplicates.
    const keys = list.items.map((i) => `${i.sortText}\u0000${i.label}\u0000${i.detail ?? ''}`);
    assert.deepEqual(keys, [...keys].sort());
    assert.equal(new Set(keys).size, keys.length);
  });

  test('names in scope; a two-letter prefix asks the editor to come back', async () => {
    const list = await complete('name');
    assert.equal(list.isIncomplete, true);
    const build = list.items.find((i) => i.label === 'build_box');
    assert.ok(build);
    assert.equal(build.insertText, 'build_box($0)');
  });

  test('naming a new function offers the names in scope, without call parentheses', async () => {
    const list = await complete('defname');
    assert.equal(list.isIncomplete, true);
    const build = list.items.find((i) => i.label === 'build_box');
    assert.ok(build);
    assert.equal(build.insertText, undefined);
    assert.ok(list.items.some((i) => i.label === 'def'));
  });

  test('after a keyword argument only keyword parameters are offered', async () => {
    const after = await complete('afterkw');
    assert.equal(after.isIncomplete, false);
    assert.deepEqual(after.items.map((i) => i.label).sort(), ['box=', 'column=', 'row=']);
    // In the value of a keyword argument every name source runs.
    const inside = await complete('inkw');
    assert.ok(inside.items.some((i) => i.label === 'build_box'));
  });

  test('a comment gets an empty list', async () => {
    assert.deepEqual(await complete('comment'), { isIncomplete: false, items: [] });
  });

  test('a resolved item is preselected and ranked by recency', async () => {
    const first = await complete('attr');
    const open = first.items.find((i) => i.label === 'open');
    const size = first.items.find((i) => i.label === 'size');
    // Resolve answers the item unchanged.
    assert.deepEqual(await server.request('completionItem/resolve', size), size);
    await server.request('completionItem/resolve', open);
    await server.request('completionItem/resolve', { label: '   ' });
    // What is answered is the item as read: its own members with their values (open enumeration
    // numbers and data included), nothing it does not define, nothing sent as null.
    assert.deepEqual(
      await server.request('completionItem/resolve', {
        label: '   ', kind: 99, tags: null, detail: null, data: { z: [1] }, unknown: 1, Label: 'x',
        command: { title: 't', command: 'c', arguments: [], extra: true },
      }),
      { label: '   ', kind: 99, data: { z: [1] }, command: { title: 't', command: 'c', arguments: [] } },
    );
    const again = await complete('attr');
    const byLabel = new Map(again.items.map((i) => [i.label, i]));
    assert.equal(byLabel.get('open').sortText, '0.0000.open');
    assert.equal(byLabel.get('open').preselect, true);
    assert.equal(byLabel.get('size').sortText, '0.0001.size');
    assert.equal(byLabel.get('size').preselect, undefined);
    assert.equal(byLabel.get('_hidden').sortText, '2.9999._hidden');
  });

  test('malformed completion parameters get -32602', async () => {
    await assert.rejects(
      server.request('textDocument/completion', { textDocument: {} }),
      (e) => e.code === -32602,
    );
    await assert.rejects(server.request('completionItem/resolve', { kind: 3 }), (e) => e.code === -32602);
    assert.ok((await complete('attr')).items.length > 0);
  });
});

const signatureHelpAt = (session) => (marker) => session.at('textDocument/signatureHelp', 'main.py', marker);

describe('signature help', () => {
  const help = signatureHelpAt(servedDuringBlock({ 'lib.py': lib, 'main.py': `${main}w.resize(1, 2, /*extra*/3)\n` }));

  test('the active parameter follows positional and keyword arguments', async () => {
    for (const [marker, active] of [
      ['arg0', 0],
      ['arg1', 1],
      ['kwarg', 1],
    ]) {
      const answer = await help(marker);
      assert.equal(answer.signatures.length, 1, marker);
      assert.equal(answer.activeSignature, 0, marker);
      assert.equal(answer.activeParameter, active, marker);
      const [signature] = answer.signatures;
      assert.equal(signature.activeParameter, active, marker);
      assert.match(signature.label, /width: int, height: int\) -> None/);
      assert.deepEqual(
        signature.parameters.map((p) => p.label),
        ['width: int', 'height: int'],
      );
    }
  });

  test('documentation comes from the docstring, per parameter too', async () => {
    const [signature] = (await help('arg0')).signatures;
    assert.equal(signature.documentation.kind, 'markdown');
    assert.match(signature.documentation.value, /Change the size\./);
    assert.deepEqual(
      signature.parameters.map((p) => p.documentation?.value),
      ['The new width.', 'The new height.'],
    );
  });

  test('an argument past the last parameter has no active parameter', async () => {
    const answer = await help('extra');
    assert.equal(answer.activeParameter, undefined);
    assert.equal(answer.signatures[0].activeParameter, undefined);
  });

  test('no call around the position is null', async () => {
    assert.equal(await help('blank'), null);
  });
});

describe('document symbols', () => {
  const outline = `# Setup ----
X: int = 1
a, (b, *c) = 1, (2, 3)

if X:
    def helper():
        pass

## Utilities ----
class C:
    x: int = 0
    def method(self):
        self.y = 1
    class D:
        def inner(self): ...

# Main ----
def main():
    local: str = ""
    class Local:
        def go(self): ...
type Alias = int
`;
  let project;
  const servers = {};
  before(async () => {
    project = makeProject({ 'main.py': outline });
    servers.tree = await startServer(project, {
      capabilities: { textDocument: { documentSymbol: { hierarchicalDocumentSymbolSupport: true } } },
    });
    servers.flat = await startServer(project, { capabilities: { textDocument: { documentSymbol: {} } } });
    servers.none = await startServer(project);
    for (const s of Object.values(servers)) await s.open('main.py');
  });
  after(async () => {
    for (const s of Object.values(servers)) await s.shutdown();
    project.cleanup();
  });
  const symbols = (server) =>
    server.request('textDocument/documentSymbol', { textDocument: { uri: project.uri('main.py') } });
  // name:kind, children in brackets.
  const shape = (list) =>
    list.map((s) => (s.children?.length ? `${s.name}:${s.kind}[${shape(s.children)}]` : `${s.name}:${s.kind}`)).join(' ');

  test('the tree nests definitions under banners and classes', async () => {
    const tree = await symbols(servers.tree);
    assert.equal(
      shape(tree),
      'Setup:15[X:14 a:13 b:13 c:13 helper:12 Utilities:15[C:5[x:8 method:6 D:5[inner:6]]]] ' +
        'Main:15[main:12[local:13 Local:5[go:6]] Alias:11]',
    );
    const x = tree[0].children[0];
    assert.equal(x.detail, 'int');
    assert.deepEqual(x.range, { start: { line: 1, character: 0 }, end: { line: 1, character: 10 } });
    assert.deepEqual(x.selectionRange, { start: { line: 1, character: 0 }, end: { line: 1, character: 1 } });
    const [, a, b] = tree[0].children;
    assert.deepEqual(a.range, b.range);
    assert.deepEqual(b.selectionRange.start, { line: 2, character: 4 });
    assert.equal(a.children, undefined);
    assert.deepEqual(tree[0].range, { start: { line: 0, character: 0 }, end: { line: 0, character: 12 } });
  });

  test('a client without hierarchy gets a flat list with dotted containers', async () => {
    const flat = await symbols(servers.flat);
    const byName = new Map(flat.map((s) => [s.name, s]));
    assert.equal(byName.get('Setup').containerName, undefined);
    assert.equal(byName.get('method').containerName, 'Setup.Utilities.C');
    assert.equal(byName.get('inner').containerName, 'Setup.Utilities.C.D');
    assert.equal(byName.get('inner').location.uri, project.uri('main.py'));
    // Pre-order: a parent directly before its first child.
    const names = flat.map((s) => s.name);
    assert.equal(names.indexOf('C') + 1, names.indexOf('x'));
  });

  test('a client without document-symbol capabilities gets null', async () => {
    assert.equal(await symbols(servers.none), null);
  });
});

describe('inlay hints and semantic tokens', () => {
  const source = `def compute(a: int):
    return a * 2

n/*n*/ = compute(3)
one = 1

def pair(x: int, y: int) -> None: ...

y = 2
pair(/*x*/1, y)
`;
  let project;
  let server;
  const whole = { start: { line: 0, character: 0 }, end: { line: 100, character: 0 } };
  const hints = (range = whole) =>
    server.request('textDocument/inlayHint', { textDocument: { uri: project.uri('main.py') }, range });
  before(async () => {
    project = makeProject({ 'main.py': source });
    server = await startServer(project, {
      settings: { analysis: { inlayHints: { callArgumentNames: 'all' } } },
    });
    await server.open('main.py');
  });
  after(async () => {
    await server.shutdown();
    project.cleanup();
  });

  test('types of inferred names and returns, argument names, with insertable annotations', async () => {
    const all = await hints();
    const text = (h) => h.label.map((p) => p.value).join('');
    const at = (pos) => all.filter((h) => h.position.line === pos.line && h.position.character === pos.character);
    const [returnHint] = at({ line: 0, character: 19 });
    assert.equal(text(returnHint), ' -> int');
    const [nHint] = at({ line: 3, character: 1 });
    assert.equal(text(nHint), ': int');
    assert.deepEqual(nHint.textEdits, [
      { range: { start: { line: 3, character: 1 }, end: { line: 3, character: 1 } }, newText: ': int' },
    ]);
    const intPart = nHint.label.find((p) => p.value === 'int');
    assert.match(intPart.location.uri, /builtins\.pyi$/);
    // A literal makes the type obvious; `y` passed to `y` needs no name.
    assert.equal(all.filter((h) => h.position.line === 4).length, 0);
    const args = all.filter((h) => h.position.line === 9);
    assert.deepEqual(args.map(text), ['x= ']);
    assert.equal(args[0].textEdits, undefined);
    assert.deepEqual(args[0].position, project.pos('main.py', 'x'));
  });

  test('only hints from the range start up to before its end', async () => {
    const line3 = await hints({ start: { line: 3, character: 1 }, end: { line: 9, character: 5 } });
    assert.deepEqual(
      line3.map((h) => h.label.map((p) => p.value).join('')),
      [': int', 'a= '],
    );
  });

  test('semantic tokens decode to the advertised legend', async () => {
    const legend = server.capabilities.semanticTokensProvider.legend;
    const full = await server.request('textDocument/semanticTokens/full', {
      textDocument: { uri: project.uri('main.py') },
    });
    assert.equal(full.data.length % 5, 0);
    const tokens = [];
    let line = 0;
    let character = 0;
    for (let i = 0; i < full.data.length; i += 5) {
      const [dl, dc, length, type] = full.data.slice(i, i + 5);
      line += dl;
      character = dl === 0 ? character + dc : dc;
      tokens.push({ line, character, length, type: legend.tokenTypes[type] });
    }
    const find = (l, c) => tokens.find((t) => t.line === l && t.character === c);
    assert.equal(find(0, 4).type, 'function');
    assert.equal(find(6, 9).type, 'parameter');
    const ranged = await server.request('textDocument/semanticTokens/range', {
      textDocument: { uri: project.uri('main.py') },
      range: { start: { line: 6, character: 0 }, end: { line: 7, character: 0 } },
    });
    assert.ok(ranged.data.length > 0 && ranged.data.length < full.data.length);
    assert.equal(ranged.data[0], 6);
  });

  test('an empty module has an empty token list, not null', async () => {
    await server.open('empty.py', '');
    const answer = await server.request('textDocument/semanticTokens/full', {
      textDocument: { uri: project.uri('empty.py') },
    });
    assert.deepEqual(answer, { data: [] });
  });

  test('a string over several lines is sent one line at a time, and a range sends its lines only', async () => {
    await server.open('lines.py', 'doc = """one\r\n\r\nthree"""\n');
    const textDocument = { uri: project.uri('lines.py') };
    const legend = server.capabilities.semanticTokensProvider.legend;
    const decode = (data) => {
      const out = [];
      let line = 0;
      let character = 0;
      for (let i = 0; i < data.length; i += 5) {
        line += data[i];
        character = data[i] === 0 ? character + data[i + 1] : data[i + 1];
        out.push(`${line}:${character}+${data[i + 2]} ${legend.tokenTypes[data[i + 3]]}`);
      }
      return out;
    };
    const full = await server.request('textDocument/semanticTokens/full', { textDocument });
    // The carriage returns are not part of a piece; the empty middle line has none.
    assert.deepEqual(
      decode(full.data).filter((t) => t.endsWith(' string')),
      ['0:6+6 string', '2:0+8 string'],
    );
    const last = await server.request('textDocument/semanticTokens/range', {
      textDocument,
      range: { start: { line: 2, character: 0 }, end: { line: 3, character: 0 } },
    });
    assert.deepEqual(decode(last.data), ['2:0+8 string']);
    // A range given end first covers nothing: an empty list, as for any range without tokens.
    const backwards = await server.request('textDocument/semanticTokens/range', {
      textDocument,
      range: { start: { line: 2, character: 0 }, end: { line: 0, character: 0 } },
    });
    assert.deepEqual(backwards, { data: [] });
  });
});

test('a client that colours syntax itself gets no tokens for string parts', async () => {
  const project = makeProject({ 'main.py': 'name = "a\\tb"\nvalue = f"{name}!"\n' });
  const count = async (capabilities) => {
    const server = await startServer(project, { capabilities });
    try {
      await server.open('main.py');
      const tokens = await server.request('textDocument/semanticTokens/full', {
        textDocument: { uri: project.uri('main.py') },
      });
      return tokens.data.length / 5;
    } finally {
      await server.shutdown();
    }
  };
  try {
    const all = await count({});
    const semanticTokens = {
      requests: { full: true, range: true },
      tokenTypes: [],
      tokenModifiers: [],
      formats: ['relative'],
      augmentsSyntaxTokens: true,
    };
    const augmenting = await count({ textDocument: { semanticTokens } });
    assert.ok(augmenting > 0 && augmenting < all, `${augmenting} of ${all}`);
  } finally {
    project.cleanup();
  }
});

describe('folding, selection and docstring ranges', () => {
  const source = `"""One line."""
import os
# region setup
def short(): pass
def body():
    x = 1
    return print(x/*x*/)
# endregion
# regions are not markers
#region
s = """
# region inside a string
"""
#endregion

# Section A ----
a = 1
## Section B ----
b = 2
# Section C ----
c = 3
`;
  let project;
  const servers = {};
  before(async () => {
    project = makeProject({ 'main.py': source });
    servers.plain = await startServer(project);
    servers.sections = await startServer(project, { initializationOptions: { commentFoldingRanges: true } });
    for (const s of Object.values(servers)) await s.open('main.py');
  });
  after(async () => {
    for (const s of Object.values(servers)) await s.shutdown();
    project.cleanup();
  });
  const folds = (server) =>
    server.request('textDocument/foldingRange', { textDocument: { uri: project.uri('main.py') } });
  const brief = (f) => `${f.startLine}-${f.endLine}${f.endCharacter === undefined ? '' : `:${f.endCharacter}`}${f.kind ? ` ${f.kind}` : ''}`;

  test('region pairs, bodies and strings fold; sections only when asked for', async () => {
    const plain = (await folds(servers.plain)).map(brief);
    // The two regions (the marker in the string ignored) and the multi-line body.
    assert.ok(plain.includes('2-7 region'), plain.join(', '));
    assert.ok(plain.includes('9-13 region'), plain.join(', '));
    assert.ok(plain.includes('4-6:19'), plain.join(', '));
    assert.equal(plain.length, 3, plain.join(', '));
    // One-line docstring and one-line function: nothing.
    assert.ok(!plain.some((f) => f.startsWith('0-') || f.startsWith('3-')), plain.join(', '));
    assert.ok(!plain.some((f) => f.startsWith('15-') || f.startsWith('17-')), plain.join(', '));
    const sections = (await folds(servers.sections)).map(brief);
    assert.ok(sections.includes('15-18 region'), sections.join(', '));
    assert.ok(sections.includes('17-18 region'), sections.join(', '));
    assert.ok(sections.includes('19-20:5 region') || sections.includes('19-20 region'), sections.join(', '));
  });

  test('selection ranges run from the name out to the whole text', async () => {
    const [chain] = await servers.plain.request('textDocument/selectionRange', {
      textDocument: { uri: project.uri('main.py') },
      positions: [project.pos('main.py', 'x')],
    });
    const ranges = [];
    for (let r = chain; r; r = r.parent) ranges.push(r.range);
    const text = project.text('main.py');
    const lines = text.split('\n');
    const slice = ({ start, end }) => {
      const offset = (p) => lines.slice(0, p.line).reduce((n, l) => n + l.length + 1, 0) + p.character;
      return text.slice(offset(start), offset(end));
    };
    const texts = ranges.map(slice);
    assert.equal(texts[0], 'x');
    assert.equal(texts[1], '(x)');
    assert.equal(texts[2], 'print(x)');
    assert.ok(texts.includes('return print(x)'));
    assert.ok(texts.some((t) => t.startsWith('def body():')));
    assert.equal(texts.at(-1), text);
    for (let i = 1; i < texts.length; i++) assert.notEqual(texts[i], texts[i - 1]);
  });

  test('docstring ranges include a one-line module docstring', async () => {
    const ranges = await servers.plain.request('torvane/textDocument/docstringRanges', {
      uri: project.uri('main.py'),
    });
    assert.deepEqual(ranges, [{ start: { line: 0, character: 0 }, end: { line: 0, character: 15 } }]);
  });

  test('docstring ranges with parameters that are no document identifier get -32602', async () => {
    await assert.rejects(servers.plain.request('torvane/textDocument/docstringRanges', { uri: 7 }), {
      code: -32602,
    });
    const ranges = await servers.plain.request('torvane/textDocument/docstringRanges', {
      uri: project.uri('main.py'),
    });
    assert.equal(ranges.length, 1);
  });

  test('a folding request on an unknown document is an empty list', async () => {
    const answer = await servers.plain.request('textDocument/foldingRange', {
      textDocument: { uri: 'untitled:nothing' },
    });
    assert.deepEqual(answer, []);
  });
});

describe('workspace symbols', () => {
  let project;
  let server;
  before(async () => {
    project = makeProject({
      'shapes.py': `class Polygon:
    def polyline(self) -> None: ...

def polygon_area() -> float:
    return 0.0

def polygon_area() -> float:
    return 1.0

POLYGONS = 3
type PolyAlias = int
`,
      'main.py': 'import shapes\n',
    });
    server = await startServer(project);
    await server.open('main.py');
    await server.open('shapes.py');
  });
  after(async () => {
    await server.shutdown();
    project.cleanup();
  });

  test('fuzzy matches across modules with kinds and containers', async () => {
    const found = await server.request('workspace/symbol', { query: 'poly' });
    const local = found.filter((s) => s.location.uri === project.uri('shapes.py'));
    assert.deepEqual(
      local.map((s) => [s.name, s.kind, s.containerName, s.location.range.start.line]),
      [
        ['polyline', 6, 'Polygon', 1],
        ['Polygon', 5, undefined, 0],
        ['polygon_area', 12, undefined, 3],
        ['PolyAlias', 11, undefined, 10],
        ['POLYGONS', 14, undefined, 9],
      ],
    );
    assert.ok(found.length <= 1000);
  });

  test('queries shorter than three bytes search nothing', async () => {
    for (const query of ['', 'po']) assert.deepEqual(await server.request('workspace/symbol', { query }), []);
  });
});

describe('neovim', () => {
  const nvim = spawnSync('nvim', ['--version']).status === 0;
  test('hover and completion from a headless Neovim', { skip: !nvim && 'nvim is not installed' }, () => {
    const out = execFileSync(
      path.join(here, '../../server/testing/neovim_test.sh'),
      [torvane, path.join(here, 'neovim_editor_test.lua'), 'class Point:\\n    x: int = 0\\n    def norm(self) -> float: ...\\np = Point()\\np.\\n'],
      { encoding: 'utf8' },
    );
    assert.match(out, /^PASS$/m);
  });
});

describe('notebook cells', () => {
  let project;
  let server;
  let cell1;
  let cell2;
  before(async () => {
    project = makeProject({});
    server = await startServer(project, {
      capabilities: { textDocument: { documentSymbol: { hierarchicalDocumentSymbolSupport: true } } },
    });
    const nb = project.uri('n.ipynb');
    const base = `vscode-notebook-cell:${project.root}/n.ipynb`;
    cell1 = `${base}#c1`;
    cell2 = `${base}#c2`;
    await server.connection.sendNotification('notebookDocument/didOpen', {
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
        { uri: cell1, languageId: 'python', version: 1, text: 'def f(x: int):\n    return x\n' },
        {
          uri: cell2,
          languageId: 'python',
          version: 1,
          text: 'y = f(1)\nclass Kettle:\n    def go(self):\n        pass\n',
        },
      ],
    });
  });
  after(async () => {
    await server.shutdown();
    project.cleanup();
  });

  test('positions are relative to the requested cell', async () => {
    const hover = await server.request('textDocument/hover', {
      textDocument: { uri: cell2 },
      position: { line: 0, character: 0 },
    });
    assert.match(hover.contents.value, /y: int/);
    const symbols = await server.request('textDocument/documentSymbol', { textDocument: { uri: cell2 } });
    assert.deepEqual(
      symbols.map((s) => [s.name, s.range.start.line, (s.children ?? []).map((c) => c.name)]),
      [
        ['y', 0, []],
        ['Kettle', 1, ['go']],
      ],
    );
    const folds = await server.request('textDocument/foldingRange', { textDocument: { uri: cell2 } });
    assert.deepEqual(
      folds.map((f) => [f.startLine, f.endLine]),
      [
        [1, 3],
        [2, 3],
      ],
    );
  });

  test('workspace symbols in a notebook name their cell', async () => {
    const found = await server.request('workspace/symbol', { query: 'Kettle' });
    const kettle = found.find((s) => s.name === 'Kettle');
    assert.equal(kettle.location.uri, cell2);
    assert.equal(kettle.location.range.start.line, 1);
  });

  test('inlay hints of one cell only', async () => {
    const range = { start: { line: 0, character: 0 }, end: { line: 10, character: 0 } };
    const label = (h) => h.label.map((p) => p.value).join('');
    const second = await server.request('textDocument/inlayHint', { textDocument: { uri: cell2 }, range });
    assert.deepEqual(
      second.map((h) => [label(h), h.position.line, h.position.character]),
      [
        [': int', 0, 1],
        [' -> None', 2, 16],
      ],
    );
    const first = await server.request('textDocument/inlayHint', { textDocument: { uri: cell1 }, range });
    assert.deepEqual(first.map(label), [' -> int']);
  });
});

describe('completion ranking', () => {
  test('an auto-import is recorded with the module it comes from', async () => {
    const project = makeProject({
      'helpers.py': 'def frobnicate_value(x: int) -> int:\n    return x\n',
      'other/helpers.py': 'def frobnicate_value(x: str) -> str:\n    return x\n',
      'use.py': 'frobni\n',
    });
    const server = await startServer(project);
    try {
      for (const rel of ['helpers.py', 'other/helpers.py', 'use.py']) await server.open(rel);
      const complete = async () =>
        (
          await server.request('textDocument/completion', {
            textDocument: { uri: project.uri('use.py') },
            position: { line: 0, character: 6 },
          })
        ).items.filter((i) => i.label === 'frobnicate_value');
      const offered = await complete();
      assert.deepEqual(offered.map((i) => i.detail).sort(), [
        'from helpers import frobnicate_value\n',
        'from other.helpers import frobnicate_value\n',
      ]);
      for (const item of offered) {
        assert.equal(item.sortText, '4a.9999.frobnicate_value');
        assert.deepEqual(item.additionalTextEdits[0].range.start, { line: 0, character: 0 });
      }
      const other = offered.find((i) => i.detail.includes('other'));
      await server.request('completionItem/resolve', other);
      const ranked = await complete();
      assert.equal(ranked[0].detail, other.detail);
      assert.equal(ranked[0].sortText, '4a.0000.frobnicate_value');
      assert.equal(ranked[0].preselect, true);
      assert.equal(ranked[1].sortText, '4a.9999.frobnicate_value');
    } finally {
      await server.shutdown();
      project.cleanup();
    }
  });

  test('the recency list keeps the last 128 resolved items', async () => {
    const fields = Array.from({ length: 130 }, (_, i) => `    f${i}: int = 0`).join('\n');
    const project = makeProject({ 'main.py': `class Many:\n${fields}\n\nMany().\n` });
    const server = await startServer(project);
    try {
      await server.open('main.py');
      const complete = async () => {
        const list = await server.request('textDocument/completion', {
          textDocument: { uri: project.uri('main.py') },
          position: { line: 132, character: 7 },
        });
        return new Map(list.items.map((i) => [i.label, i]));
      };
      const items = await complete();
      for (let i = 0; i <= 128; i++) await server.request('completionItem/resolve', items.get(`f${i}`));
      // Resolving one again moves it to the front without a second entry.
      await server.request('completionItem/resolve', items.get('f5'));
      const ranked = await complete();
      assert.equal(ranked.get('f5').sortText, '0.0000.f5');
      assert.equal(ranked.get('f128').sortText, '0.0001.f128');
      assert.equal(ranked.get('f2').sortText, '0.0126.f2');
      assert.equal(ranked.get('f1').sortText, '0.0127.f1');
      assert.equal(ranked.get('f0').sortText, '0.9999.f0');
      assert.equal(ranked.get('f129').sortText, '0.9999.f129');
    } finally {
      await server.shutdown();
      project.cleanup();
    }
  });
});

describe('signature help of constructions and overloads', () => {
  const help = signatureHelpAt(
    servedDuringBlock({
      'main.py': `from typing import overload


class Point:
    def __init__(self, x: int, y: int = 0) -> None:
        pass


@overload
def parse(value: int) -> int: ...
@overload
def parse(value: str, strict: bool) -> str: ...
def parse(value, strict=False):
    return value


Point(1, /*ctor*/2)
parse("a", /*second*/True)
`,
    }),
  );

  test('a class call shows its constructor without the receiver', async () => {
    const answer = await help('ctor');
    assert.equal(answer.signatures.length, 1);
    assert.equal(answer.signatures[0].label, '(x: int, y: int = 0) -> Point');
    assert.deepEqual(
      answer.signatures[0].parameters.map((p) => p.label),
      ['x: int', 'y: int = 0'],
    );
    assert.equal(answer.activeParameter, 1);
  });

  test('every overload is a signature and the one the call resolved to is active', async () => {
    const answer = await help('second');
    assert.deepEqual(
      answer.signatures.map((s) => s.label),
      ['(value: int) -> int', '(value: str, strict: bool) -> str'],
    );
    assert.equal(answer.activeSignature, 1);
    assert.equal(answer.activeParameter, 1);
  });
});

// An import the parser could not read names nothing: its parse error is shown, and no hint
// calls an empty name unused beside the real unused import.
test('a broken import gets its parse error, not an unused-import hint', async () => {
  const project = makeProject({ 'main.py': 'import ]datetime\nimport os\n' });
  const server = await startServer(project);
  try {
    await server.open('main.py');
    const deadline = Date.now() + 30000;
    let list;
    while (!(list = server.diagnostics.findLast((p) => p.uri === project.uri('main.py'))) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 20));
    }
    const messages = list.diagnostics.map((d) => d.message);
    assert.ok(messages.some((m) => m.startsWith('Parse error')), JSON.stringify(messages));
    assert.ok(messages.includes('Import `os` may be unused'), JSON.stringify(messages));
    assert.ok(!messages.some((m) => m.includes('Import `` may be unused')), JSON.stringify(messages));
  } finally {
    await server.shutdown();
    project.cleanup();
  }
});
