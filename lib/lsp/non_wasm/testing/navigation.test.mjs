// Navigation through the scripted reference client: definition, declaration, type definition,
// implementation, document highlight, references, prepare rename and rename, with the answers
// checked position by position; renames applied to the texts; a CRLF file with non-ASCII
// text (UTF-16 columns); and the background searches cancelled by the client (running, or
// still waiting behind another) or made stale by an edit on a workspace large enough to take
// a while.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { describe, test, before, after } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { makeProject, startServer } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../conformance/package.json'));
const protocol = require('vscode-languageserver-protocol/node');

const files = {
  'pkg/__init__.py': '',
  'pkg/base.py': [
    'class /*base_def*/Base:',
    '    def /*run_def*/run(self) -> int:',
    '        return 1',
    '',
    '    def /*stop_def*/stop(self) -> None:',
    '        pass',
    '',
    '',
    'def /*helper_def*/helper(x: int) -> int:',
    '    return x',
    '',
  ].join('\n'),
  // Never opened: edited on disk behind the server's back.
  'pkg/moved.py': 'def /*moved_def*/moved() -> None:\n    pass\n',
  'pkg/impl.py': [
    'from pkg.base import /*impl_base*/Base, /*impl_imp*/helper',
    '',
    '',
    'class /*a_def*/A(/*a_base*/Base):',
    '    def /*a_run*/run(self) -> int:',
    '        return /*impl_use*/helper(2)',
    '',
    '',
    'class /*b_def*/B(A):',
    '    def /*b_run*/run(self) -> int:',
    '        return 3',
    '',
    '',
    'def make() -> "/*quoted_base*/Base":',
    '    return B()',
    '',
  ].join('\n'),
  'main.py': [
    'from pkg.base import /*imp_helper*/helper',
    'from pkg.impl import A',
    'from pkg.moved import moved',
    '',
    '/*value_def*/value = /*use_helper*/helper(1)',
    '/*obj_def*/obj = A()',
    '/*obj_use*/obj.run()',
    'print(/*len_use*/len("x"), /*value_use*/value)',
    '# nothing /*nothing*/here',
    '/*moved_use*/moved()',
    '',
  ].join('\n'),
  'highlight.py': [
    '/*x_def*/x = 1',
    'print(/*x_arg*/x)',
    'del /*x_del*/x',
    'def /*g_def*/g(/*param*/name: int) -> None:',
    '    pass',
    '/*g_call*/g(/*kw*/name=1)',
    'from os import /*imp*/path',
    'if /*path_use*/path:',
    '    /*y_a*/y = 1',
    'else:',
    '    /*y_b*/y = 2',
    'print(/*y_use*/y)',
    '',
  ].join('\n'),
  'highlight_names.py': [
    'from typing import TypeVar',
    '/*c_def*/count = 0',
    'def bump() -> None:',
    '    global /*c_global*/count',
    '    /*c_store*/count += 1',
    '/*t_def*/T = TypeVar("/*t_str*/T")',
    'def ident(v: /*t_use*/T) -> /*t_ret*/T: return v',
    '',
  ].join('\n'),
  // A base reached through an alias, and an override two classes down.
  'pkg/shapes.py': [
    'class /*shape_def*/Shape:',
    '    def /*area_def*/area(self) -> float:',
    '        return 0.0',
    '',
    '',
    'Figure = Shape',
    '',
    '',
    'class Square(Figure):',
    '    def /*square_area*/area(self) -> float:',
    '        return 1.0',
    '',
    '',
    'class Tile(Square):',
    '    def /*tile_area*/area(self) -> float:',
    '        return 2.0',
    '',
  ].join('\n'),
  // Overloaded callees: the type definition of a call's callee is the overload it chose.
  'overloads.py': [
    'from typing import overload',
    '',
    '',
    '@overload',
    'def pick(a: int) -> int: ...',
    '@overload',
    'def /*pick_str*/pick(a: str) -> str: ...',
    'def pick(a): return a',
    '',
    '',
    'class Box:',
    '    @overload',
    '    def /*get_int*/get(self, a: int) -> int: ...',
    '    @overload',
    '    def get(self, a: str) -> str: ...',
    '    def get(self, a): return a',
    '',
    '',
    '/*pick_call*/pick("s")',
    'Box()./*get_call*/get(1)',
    '',
  ].join('\n'),
  // CRLF line ends, a non-ASCII identifier after an emoji (two UTF-16 units, four bytes).
  'crlf.py': '# caf\u00e9 \u{1F600}\r\ndef /*f_def*/f\u00fcn() -> int:\r\n    return 1\r\n\r\ns = "\u{1F600}\u{1F600}"; t = /*f_use*/f\u00fcn()\r\n',
};

// The text after the edits; every edit must lie inside the text, on a line's own characters,
// and replace exactly `old` (a UTF-16 column error would cut the wrong characters).
function applyEdits(text, edits, old) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') starts.push(i + 1);
  const offset = (p) => {
    assert.ok(p.line < starts.length, `line ${p.line} inside the text`);
    const lineEnd = p.line + 1 < starts.length ? starts[p.line + 1] - 1 : text.length;
    const o = starts[p.line] + p.character;
    assert.ok(o <= lineEnd, `column ${p.character} inside line ${p.line}`);
    return o;
  };
  const spans = edits.map((e) => [offset(e.range.start), offset(e.range.end), e.newText]);
  spans.sort((a, b) => b[0] - a[0]);
  for (const [s, e, t] of spans) {
    assert.equal(text.slice(s, e), old, 'the edit replaces the old name exactly');
    text = text.slice(0, s) + t + text.slice(e);
  }
  return text;
}

function byPosition(a, b) {
  return (
    a.uri.localeCompare(b.uri) ||
    a.range.start.line - b.range.start.line ||
    a.range.start.character - b.range.start.character
  );
}

describe('navigation', () => {
  let project;
  let server;
  // The location of the `length` characters after marker `name` of `rel`.
  const loc = (rel, name, length) => {
    const start = project.pos(rel, name);
    return { uri: project.uri(rel), range: { start, end: { line: start.line, character: start.character + length } } };
  };
  const at = (rel, name) => ({ textDocument: { uri: project.uri(rel) }, position: project.pos(rel, name) });

  before(async () => {
    project = makeProject(files);
    server = await startServer(project);
    for (const rel of ['main.py', 'pkg/base.py', 'pkg/impl.py', 'pkg/shapes.py', 'crlf.py', 'highlight.py', 'highlight_names.py', 'overloads.py']) await server.open(rel);
  });
  after(async () => {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  });

  test('definition, declaration and type definition', async () => {
    const cases = [
      ['definition', 'main.py', 'use_helper', loc('pkg/base.py', 'helper_def', 6)],
      ['definition', 'main.py', 'obj_use', loc('main.py', 'obj_def', 3)],
      ['definition', 'main.py', 'nothing', null],
      ['definition', 'pkg/impl.py', 'impl_use', loc('pkg/base.py', 'helper_def', 6)],
      // Declaration stops at the import that brings the name in.
      ['declaration', 'main.py', 'use_helper', loc('main.py', 'imp_helper', 6)],
      ['typeDefinition', 'main.py', 'obj_use', loc('pkg/impl.py', 'a_def', 1)],
      ['typeDefinition', 'overloads.py', 'pick_call', loc('overloads.py', 'pick_str', 4)],
      ['typeDefinition', 'overloads.py', 'get_call', loc('overloads.py', 'get_int', 3)],
      // Unicode: the definition of fün from its use after two emoji.
      ['definition', 'crlf.py', 'f_use', loc('crlf.py', 'f_def', 3)],
    ];
    for (const [method, rel, marker, expected] of cases) {
      const answer = await server.request(`textDocument/${method}`, at(rel, marker));
      assert.deepEqual(answer, expected, `${method} at ${rel}:${marker}`);
    }
  });

  test('definition in a file changed on disk answers from the new text', async () => {
    const before = loc('pkg/moved.py', 'moved_def', 5);
    assert.deepEqual(await server.request('textDocument/definition', at('main.py', 'moved_use')), before);
    fs.writeFileSync(path.join(project.root, 'pkg/moved.py'), '\n\n' + project.text('pkg/moved.py'));
    const moved = { uri: before.uri, range: { start: { line: 2, character: 4 }, end: { line: 2, character: 9 } } };
    assert.deepEqual(await server.request('textDocument/definition', at('main.py', 'moved_use')), moved);
    assert.deepEqual(await server.request('textDocument/definition', at('main.py', 'moved_use')), moved);
  });

  test('document highlight marks reads and writes', async () => {
    const W = 3;
    const R = 2;
    const h = (rel, marker, length, kind) => [rel, marker, length, kind];
    const cases = [
      ['main.py', 'use_helper', [h('main.py', 'imp_helper', 6, W), h('main.py', 'use_helper', 6, R)]],
      // Assignment, use as an argument, del.
      ['highlight.py', 'x_del', [h('highlight.py', 'x_def', 1, W), h('highlight.py', 'x_arg', 1, R), h('highlight.py', 'x_del', 1, W)]],
      // A def and a call of it.
      ['highlight.py', 'g_call', [h('highlight.py', 'g_def', 1, W), h('highlight.py', 'g_call', 1, R)]],
      // A parameter and the keyword that names it in a call.
      ['highlight.py', 'kw', [h('highlight.py', 'param', 4, W), h('highlight.py', 'kw', 4, R)]],
      ['highlight.py', 'imp', [h('highlight.py', 'imp', 4, W), h('highlight.py', 'path_use', 4, R)]],
      // Two definitions reach the use: each place is marked once.
      ['highlight.py', 'y_use', [h('highlight.py', 'y_a', 1, W), h('highlight.py', 'y_b', 1, W), h('highlight.py', 'y_use', 1, R)]],
      // A name in a `global` statement reads it; the name literal of a TypeVar is plain text.
      ['highlight_names.py', 'c_store', [h('highlight_names.py', 'c_def', 5, W), h('highlight_names.py', 'c_global', 5, R), h('highlight_names.py', 'c_store', 5, W)]],
      ['highlight_names.py', 't_use', [h('highlight_names.py', 't_def', 1, W), h('highlight_names.py', 't_str', 1, 1), h('highlight_names.py', 't_use', 1, R), h('highlight_names.py', 't_ret', 1, R)]],
    ];
    for (const [rel, marker, expected] of cases) {
      const answer = await server.request('textDocument/documentHighlight', at(rel, marker));
      assert.deepEqual(
        answer,
        expected.map(([r, m, length, kind]) => ({ range: loc(r, m, length).range, kind })),
        `highlights at ${rel}:${marker}`,
      );
    }
    assert.deepEqual(await server.request('textDocument/documentHighlight', at('main.py', 'nothing')), []);
  });

  test('references across files', async () => {
    const uses = [
      loc('pkg/impl.py', 'impl_imp', 6),
      loc('pkg/impl.py', 'impl_use', 6),
      loc('main.py', 'imp_helper', 6),
      loc('main.py', 'use_helper', 6),
    ];
    for (const includeDeclaration of [true, false]) {
      const answer = await server.request('textDocument/references', {
        ...at('main.py', 'use_helper'),
        context: { includeDeclaration },
      });
      const expected = includeDeclaration ? [loc('pkg/base.py', 'helper_def', 6), ...uses] : uses;
      assert.deepEqual([...answer].sort(byPosition), [...expected].sort(byPosition), `includeDeclaration ${includeDeclaration}`);
    }
  });

  test('references in a quoted annotation', async () => {
    const answer = await server.request('textDocument/references', {
      ...at('pkg/base.py', 'base_def'),
      context: { includeDeclaration: true },
    });
    const expected = [
      loc('pkg/base.py', 'base_def', 4),
      loc('pkg/impl.py', 'impl_base', 4),
      loc('pkg/impl.py', 'a_base', 4),
      loc('pkg/impl.py', 'quoted_base', 4),
    ];
    assert.deepEqual([...answer].sort(byPosition), expected.sort(byPosition));
  });

  test('prepare rename and rename', async () => {
    assert.deepEqual(
      await server.request('textDocument/prepareRename', at('main.py', 'use_helper')),
      loc('main.py', 'use_helper', 6).range,
    );
    // A builtin is refused, by prepare rename with null and by rename with an error.
    assert.equal(await server.request('textDocument/prepareRename', at('main.py', 'len_use')), null);
    await assert.rejects(
      server.request('textDocument/rename', { ...at('main.py', 'len_use'), newName: 'size' }),
      (e) => e.code === -32600 && e.message === 'Third-party symbols cannot be renamed',
    );

    // A new name that would change what a name means is refused with the reason: `value`
    // is bound in the same scope already.
    await assert.rejects(
      server.request('textDocument/rename', { ...at('main.py', 'use_helper'), newName: 'value' }),
      (e) =>
        e.code === -32600 &&
        e.message === 'Cannot rename `helper` to `value`: `value` is already defined in that scope, at main.py:5',
    );

    const edit = await server.request('textDocument/rename', { ...at('main.py', 'use_helper'), newName: 'assist' });
    assert.deepEqual(Object.keys(edit), ['changes']);
    const renamed = ['main.py', 'pkg/base.py', 'pkg/impl.py'];
    assert.deepEqual(Object.keys(edit.changes).sort(), renamed.map((r) => project.uri(r)).sort());
    for (const rel of renamed) {
      const text = project.text(rel);
      assert.equal(applyEdits(text, edit.changes[project.uri(rel)], 'helper'), text.replaceAll('helper', 'assist'), rel);
    }
  });

  test('rename in a CRLF file with non-ASCII text', async () => {
    const edit = await server.request('textDocument/rename', { ...at('crlf.py', 'f_use'), newName: 'renamed' });
    const edits = edit.changes[project.uri('crlf.py')];
    assert.equal(edits.length, 2);
    const text = project.text('crlf.py');
    const after = applyEdits(text, edits, 'f\u00fcn');
    assert.equal(after, text.replaceAll('f\u00fcn', 'renamed'));
    assert.equal(after.split('\r\n').length, text.split('\r\n').length, 'CRLF line ends kept');
  });

  test('implementation', async () => {
    const cases = [
      // Overridden in two classes: an array, in source order.
      ['pkg/base.py', 'run_def', [loc('pkg/impl.py', 'a_run', 3), loc('pkg/impl.py', 'b_run', 3)]],
      // Overridden once: the Location itself.
      ['pkg/impl.py', 'a_run', loc('pkg/impl.py', 'b_run', 3)],
      // Overridden nowhere: null.
      ['pkg/base.py', 'stop_def', null],
      // The overrides are the members whose class inherits the method, whatever the base
      // expression spells: through an alias, and further down the hierarchy.
      ['pkg/shapes.py', 'area_def', [loc('pkg/shapes.py', 'square_area', 4), loc('pkg/shapes.py', 'tile_area', 4)]],
      ['pkg/shapes.py', 'square_area', loc('pkg/shapes.py', 'tile_area', 4)],
      // A class is overridden by no member: its subclasses are not implementations of it.
      ['pkg/base.py', 'base_def', null],
      ['pkg/shapes.py', 'shape_def', null],
    ];
    for (const [rel, marker, expected] of cases) {
      assert.deepEqual(await server.request('textDocument/implementation', at(rel, marker)), expected, `${rel}:${marker}`);
    }
  });

  test('unreadable parameters are refused', async () => {
    await assert.rejects(
      server.request('textDocument/references', { textDocument: { uri: project.uri('main.py') }, context: { includeDeclaration: true } }),
      (e) => e.code === -32602 && /position/.test(e.message),
    );
    assert.equal(
      await server.request('textDocument/definition', { textDocument: { uri: 'untitled:nothing' }, position: { line: 0, character: 0 } }),
      null,
    );
  });
});

describe('background searches on a large workspace', () => {
  const modules = 300;
  const large = { 'lib.py': 'def /*def*/helper(x: int) -> int:\n    return x\n' };
  for (let i = 0; i < modules; i++) {
    let body = 'from lib import helper\n\n';
    for (let j = 0; j < 40; j++) body += `def f${j}(a: int) -> int:\n    b = helper(a) + helper(a + ${j})\n    return helper(b)\n\n`;
    large[`m${i}.py`] = body;
  }
  // The import and three uses in each of 40 functions per module, plus the definition.
  const everything = modules * 121 + 1;
  let project;
  let server;
  let params;

  before(async () => {
    project = makeProject(large);
    server = await startServer(project);
    await server.open('lib.py');
    params = { textDocument: { uri: project.uri('lib.py') }, position: project.pos('lib.py', 'def'), context: { includeDeclaration: true } };
    // The project is indexed in the background: wait until the search sees every module.
    const deadline = Date.now() + 120000;
    for (;;) {
      const answer = await server.request('textDocument/references', params);
      if (answer.length === everything) break;
      assert.ok(Date.now() < deadline, `only ${answer.length} of ${everything} references found`);
      await new Promise((r) => setTimeout(r, 500));
    }
  });
  after(async () => {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  });

  test('a cancelled search answers -32800 promptly', async () => {
    // A search asked again is answered from what the earlier ones found and may end before
    // its cancel comes; that proves nothing, so it is asked again.
    const outcome = (pending) => pending.then((answer) => ({ answer }), (error) => ({ error }));
    for (let attempt = 1; ; attempt++) {
      const source = new protocol.CancellationTokenSource();
      const pending = outcome(server.connection.sendRequest('textDocument/references', params, source.token));
      await new Promise((r) => setTimeout(r, 5));
      const cancelled = Date.now();
      source.cancel();
      const { answer, error } = await pending;
      // On a slow machine the cancel may also overtake the request before the server took it
      // from its queue: refused there, which proves nothing about a running search either.
      const refusedUnstarted = error !== undefined && /due to explicit cancellation$/.test(error.message);
      if (answer !== undefined || refusedUnstarted) {
        assert.ok(attempt < 10, 'the search never ran when its cancel came');
        if (refusedUnstarted) assert.equal(error.code, -32800);
        continue;
      }
      assert.equal(error.code, -32800);
      assert.match(error.message, /^Request \d+ is canceled$/);
      const took = Date.now() - cancelled;
      console.log(`references answered ${took} ms after the cancel`);
      // The answer itself shows the cancel was seen while the search ran; the bound only
      // catches a search that ran on to its end first, and is loose for loaded machines.
      assert.ok(took < 5000, `answered ${took} ms after the cancel`);
      break;
    }
    // The next search runs normally.
    assert.equal((await server.request('textDocument/references', params)).length, everything);
  });

  test('a search cancelled while it waits in the queue answers -32800', async () => {
    // The searches run one at a time, so the second waits behind the first. A highlight,
    // answered on the event loop, comes back only after the event loop has queued both;
    // cancels overtake other messages but keep their own order, so the second's cancel is
    // taken before the first's. When the first then answers -32800, it was still running
    // when its cancel came, and the second had not started when its own came. A first
    // search that finished before its cancel proves nothing: asked again.
    const position = { textDocument: params.textDocument, position: params.position };
    const [item] = await server.request('textDocument/prepareCallHierarchy', position);
    const queuedSearches = [
      ['textDocument/references', params],
      ['textDocument/implementation', position],
      ['callHierarchy/incomingCalls', { item }],
    ];
    const outcome = (pending) => pending.then((answer) => ({ answer }), (error) => ({ error }));
    for (const [method, queuedParams] of queuedSearches) {
      for (let attempt = 1; ; attempt++) {
        const first = new protocol.CancellationTokenSource();
        const second = new protocol.CancellationTokenSource();
        const running = outcome(server.connection.sendRequest('textDocument/references', params, first.token));
        const queued = outcome(server.connection.sendRequest(method, queuedParams, second.token));
        await server.request('textDocument/documentHighlight', position);
        second.cancel();
        first.cancel();
        const [a, b] = await Promise.all([running, queued]);
        if (a.answer !== undefined) {
          assert.ok(attempt < 5, `${method}: the first search always ended before its cancel came`);
          continue;
        }
        assert.equal(a.error.code, -32800);
        assert.ok(!('answer' in b), `${method} ran although it was cancelled before it started`);
        assert.equal(b.error.code, -32800, method);
        assert.match(b.error.message, /^Request \d+ is canceled$/, method);
        break;
      }
    }
    // Nothing of the cancelled searches is left behind: the next one answers in full.
    assert.equal((await server.request('textDocument/references', params)).length, everything);
  });

  test('an edit during a search makes it stale', async () => {
    // The edit is committed, and the search cancelled, only when no recheck holds the commit
    // lock at that moment: a few tries, each with a new text. Each text changes the helper's
    // signature, so the next search solves every importer again and runs long enough for the
    // next edit to land while it runs (a search over unchanged modules answers from what the
    // last one found, before any edit could come).
    // Each try waits for the recheck of the last one's edit to be published, so a try does not
    // start while that recheck still holds the lock (on a loaded machine it can take longer than
    // a search).
    let stale = false;
    for (let attempt = 0; attempt < 8 && !stale; attempt++) {
      if (attempt > 0) {
        const version = 1 + attempt;
        const deadline = Date.now() + 20000;
        while (
          !server.diagnostics.some((p) => p.uri === params.textDocument.uri && p.version === version) &&
          Date.now() < deadline
        ) {
          await new Promise((r) => setTimeout(r, 20));
        }
      }
      const pending = server.request('textDocument/references', params).then(
        () => false,
        (e) => {
          assert.equal(e.code, -32800);
          return true;
        },
      );
      await new Promise((r) => setTimeout(r, 50));
      await server.connection.sendNotification('textDocument/didChange', {
        textDocument: { uri: params.textDocument.uri, version: 2 + attempt },
        contentChanges: [{ text: `def helper(x: int, y${attempt}: int = 0) -> int:\n    return x\n` }],
      });
      const edited = Date.now();
      // The event loop is not held by the search. A held loop would also keep the edit from
      // making the search stale (checked below); the bound is loose for loaded machines.
      await server.request('textDocument/documentHighlight', params);
      assert.ok(Date.now() - edited < 10000, 'answered while the search ran');
      stale = await pending;
    }
    assert.ok(stale, 'a search running across an edit answered -32800');
  });
});

// A search asked again answers from what the earlier one found where nothing changed: uses
// added or removed since, in an open buffer or in a file on disk, must show all the same.
describe('references across edits', () => {
  const files = {
    'lib.py': 'def /*tool_def*/tool() -> int:\n    return 1\n',
    'a.py': 'from lib import tool\n\nvalue = tool()\n',
    'b.py': 'from lib import tool\n\nother = tool()\n',
    'c.py': 'import lib\n',
  };
  let project;
  let server;
  const versions = new Map();
  const edit = (rel, text) => {
    versions.set(rel, (versions.get(rel) ?? 1) + 1);
    return server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: project.uri(rel), version: versions.get(rel) },
      contentChanges: [{ text }],
    });
  };
  // Every reference of `tool` (declaration included) as `file:line:column`, sorted.
  const references = async () => {
    const answer = await server.search('textDocument/references', {
      textDocument: { uri: project.uri('lib.py') },
      position: project.pos('lib.py', 'tool_def'),
      context: { includeDeclaration: true },
    });
    return answer
      .map((l) => `${path.basename(new URL(l.uri).pathname)}:${l.range.start.line}:${l.range.start.character}`)
      .sort();
  };

  before(async () => {
    project = makeProject(files);
    server = await startServer(project);
    for (const rel of ['lib.py', 'a.py', 'c.py']) await server.open(rel);
  });
  after(async () => {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  });

  test('uses added and removed since the last search are seen', async () => {
    const start = ['a.py:0:16', 'a.py:2:8', 'b.py:0:16', 'b.py:2:8', 'lib.py:0:4'];
    // The files that are not open are known once the project is indexed, in the background.
    const deadline = Date.now() + 30000;
    let first = await references();
    while (first.length < start.length && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      first = await references();
    }
    assert.deepEqual(first, start);
    assert.deepEqual(await references(), start, 'asked again with nothing changed');
    // A use added in an open buffer that had none.
    await edit('c.py', 'import lib\n\nlib.tool()\n');
    const added = [...start, 'c.py:2:4'].sort();
    assert.deepEqual(await references(), added, 'a use added in an open buffer');
    // A use removed from another open buffer.
    await edit('a.py', 'from lib import tool\n\nvalue = 1\n');
    const removed = added.filter((r) => r !== 'a.py:2:8');
    assert.deepEqual(await references(), removed, 'a use removed from an open buffer');
    // A file that is not open, changed on disk.
    fs.writeFileSync(path.join(project.root, 'b.py'), 'from lib import tool\n\nother = tool()\nmore = tool()\n');
    await server.connection.sendNotification('workspace/didChangeWatchedFiles', {
      changes: [{ uri: project.uri('b.py'), type: 2 }],
    });
    // The server hears of the change on disk in the background: asked until it shows (a kept
    // answer for the old text would never show it).
    const onDisk = [...removed, 'b.py:3:7'].sort();
    const until = Date.now() + 30000;
    let seen = await references();
    while (seen.length < onDisk.length && Date.now() < until) {
      await new Promise((r) => setTimeout(r, 200));
      seen = await references();
    }
    assert.deepEqual(seen, onDisk, 'a use added on disk');
    // The definition's own module edited above the definition: every place moves with it.
    await edit('lib.py', '\ndef tool() -> int:\n    return 1\n');
    await edit('a.py', 'from lib import tool\n\nvalue = tool()\n');
    const moved = await server.search('textDocument/references', {
      textDocument: { uri: project.uri('lib.py') },
      position: { line: 1, character: 4 },
      context: { includeDeclaration: true },
    });
    assert.ok(
      moved.some((l) => l.uri === project.uri('lib.py') && l.range.start.line === 1),
      'the definition at its new place',
    );
    assert.equal(moved.length, onDisk.length + 1, 'the use restored in a.py found again');
  });
});

// Searches across the project asked right after start-up wait for the project's indexing
// (shown as progress) instead of answering from the files indexed so far: the first answer of
// references, rename and workspace symbols already names every file.
test('searches asked before indexing ends wait for it', async () => {
  const count = 600;
  const files = { 'lib.py': 'def /*tool_def*/tool_for_search() -> int:\n    return 1\n' };
  for (let i = 0; i < count; i++) {
    files[`pkg${i % 20}/m${i}.py`] = `from lib import tool_for_search\n\n\ndef use_${i}(x: int) -> int:\n    return tool_for_search() + x\n`;
  }
  const project = makeProject(files);
  const progress = [];
  const server = await startServer(project, { capabilities: { window: { workDoneProgress: true } } });
  server.connection.onNotification('$/progress', (p) => progress.push(p));
  server.connection.onRequest('window/workDoneProgress/create', () => null);
  try {
    await server.open('lib.py');
    const at = { textDocument: { uri: project.uri('lib.py') }, position: project.pos('lib.py', 'tool_def') };
    const [refs, edit, symbols] = await Promise.all([
      server.request('textDocument/references', { ...at, context: { includeDeclaration: true } }),
      server.request('textDocument/rename', { ...at, newName: 'tool_renamed' }),
      server.request('workspace/symbol', { query: 'use_599' }),
    ]);
    assert.equal(new Set(refs.map((l) => l.uri)).size, count + 1, 'references in every file');
    assert.equal(Object.keys(edit.changes).length, count + 1, 'a rename of every file');
    assert.ok(symbols.some((s) => s.name === 'use_599'), 'a symbol of a file indexed last');
    assert.ok(progress.some((p) => p.value.kind === 'begin' && p.value.title === 'Torvane: Indexing'), 'the indexing shown as progress');
  } finally {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  }
});

// A rename at a keyword argument, with the defining file open beside the caller: the
// parameter, its uses and every keyword of it; a keyword that goes to `**kwargs` is refused.
test('rename at a keyword argument', async () => {
  const project = makeProject({
    'lib.py': [
      'class Widget:',
      '    def __init__(self, **kwargs: object) -> None:',
      '        self.opts = kwargs',
      '',
      '',
      'class Box:',
      '    def put(self, item: str, count: int = 1) -> int:',
      '        return count',
      '',
      '    def fill(self) -> None:',
      '        self.put("a", count=2)',
      '',
    ].join('\n'),
    'other.py': 'from lib import Box\n\nBox().put("b", count=3)\n',
    // The callee reached through the type of an annotated parameter: the file's module.
    'main.py': 'from lib import Box, Widget\n\nWidget(/*colour*/colour="red")\n\n\ndef use(box: "Box") -> int:\n    return box.put("x", /*count*/count=4)\n',
  });
  const server = await startServer(project);
  try {
    await server.open('lib.py');
    await server.open('main.py');
    const rename = (marker) =>
      server.search('textDocument/rename', {
        textDocument: { uri: project.uri('main.py') },
        position: project.pos('main.py', marker),
        newName: 'amount',
      });
    const edits = (answer) =>
      Object.entries(answer.changes)
        .flatMap(([uri, list]) => list.map((e) => `${path.basename(new URL(uri).pathname)}:${e.range.start.line}:${e.range.start.character}`))
        .sort();
    const expected = ['lib.py:10:22', 'lib.py:6:29', 'lib.py:7:15', 'main.py:6:24', 'other.py:2:15'];
    // other.py is known once the project is indexed.
    const deadline = Date.now() + 30000;
    let got = edits(await rename('count'));
    while (got.length < expected.length && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      got = edits(await rename('count'));
    }
    assert.deepEqual(got, expected);
    await assert.rejects(rename('colour'), (e) => e.code === -32600 && /goes to `\*\*kwargs`/.test(e.message));
    // Nothing to rename on a blank line: a clear error, not a third party's.
    await assert.rejects(
      server.search('textDocument/rename', { textDocument: { uri: project.uri('main.py') }, position: { line: 1, character: 0 }, newName: 'x' }),
      (e) => e.code === -32600 && e.message === 'There is no symbol to rename here',
    );
  } finally {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  }
});

// A rename of an overriding method renames its family, from the base class down; one that
// overrides a stub's method is refused; a method of an unrelated class keeps its name.
test('rename of an overriding method', async () => {
  const project = makeProject({
    'base.py': 'class Base:\n    def run(self) -> int:\n        return 1\n\n\nclass Other:\n    def run(self) -> int:\n        return 2\n',
    'main.py': [
      'import threading',
      'from base import Base, Other',
      '',
      '',
      'class Sub(Base):',
      '    def /*sub_run*/run(self) -> int:',
      '        return super().run()',
      '',
      '',
      'class Worker(threading.Thread):',
      '    def /*worker_run*/run(self) -> None:',
      '        pass',
      '',
      '',
      'print(Base().run(), Other().run())',
      '',
    ].join('\n'),
  });
  const server = await startServer(project);
  try {
    await server.open('main.py');
    const rename = (marker) =>
      server.search('textDocument/rename', {
        textDocument: { uri: project.uri('main.py') },
        position: project.pos('main.py', marker),
        newName: 'go',
      });
    const expected = ['base.py:1:8', 'main.py:14:13', 'main.py:5:8', 'main.py:6:23'];
    const deadline = Date.now() + 30000;
    let got = [];
    while (Date.now() < deadline) {
      const answer = await rename('sub_run');
      got = Object.entries(answer.changes)
        .flatMap(([uri, list]) => list.map((e) => `${path.basename(new URL(uri).pathname)}:${e.range.start.line}:${e.range.start.character}`))
        .sort();
      if (got.length >= expected.length) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.deepEqual(got, expected);
    await assert.rejects(rename('worker_run'), (e) => e.code === -32600 && /overrides the `run` of threading\.pyi/.test(e.message));
  } finally {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  }
});

// A file opened and closed again is read from disk afterwards: its uses of builtins and of
// stub symbols stay references of them.
test('references to builtins and stub symbols keep a file opened and closed', async () => {
  const project = makeProject({
    'a.py': 'import os\n\n\ndef f(x: object) -> bool:\n    return isinstance(x, str) and os.path.isdir("")\n',
    'b.py': 'def g(x: object) -> bool:\n    return isinstance(x, int)\n',
    'main.py': 'import os\n\n/*isinstance*/isinstance(1, /*str*/str)\nos.path./*isdir*/isdir("")\n',
  });
  const server = await startServer(project);
  try {
    await server.open('main.py');
    // Only the project's own files: the stubs use `str` too.
    const references = async (marker) => {
      const answer = await server.search('textDocument/references', {
        textDocument: { uri: project.uri('main.py') },
        position: project.pos('main.py', marker),
        context: { includeDeclaration: false },
      });
      return answer
        .filter((l) => l.uri.startsWith(`${pathToFileURL(project.root).href}/`))
        .map((l) => `${path.basename(new URL(l.uri).pathname)}:${l.range.start.line}:${l.range.start.character}`)
        .sort();
    };
    const expected = {
      isinstance: ['a.py:4:11', 'b.py:1:11', 'main.py:2:0'],
      str: ['a.py:4:25', 'main.py:2:14'],
      isdir: ['a.py:4:42', 'main.py:3:8'],
    };
    const all = async () => Object.fromEntries(await Promise.all(Object.keys(expected).map(async (m) => [m, await references(m)])));
    // The closed files are known once the project is indexed.
    const deadline = Date.now() + 30000;
    let seen = await all();
    while (JSON.stringify(seen) !== JSON.stringify(expected) && Date.now() < deadline) {
      await new Promise((r) => setTimeout(r, 200));
      seen = await all();
    }
    assert.deepEqual(seen, expected, 'before a.py is opened');
    await server.open('a.py');
    assert.deepEqual(await all(), expected, 'while a.py is open');
    await server.connection.sendNotification('textDocument/didClose', { textDocument: { uri: project.uri('a.py') } });
    assert.deepEqual(await all(), expected, 'after a.py was closed');
  } finally {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  }
});

// Neovim's own client (headless, neovim_navigation.lua) on definition, references and rename.
const hasNvim = spawnSync('nvim', ['--version'], { stdio: 'ignore' }).status === 0;
test('Neovim: definition, references and rename', { skip: !hasNvim && 'nvim is not installed' }, () => {
  const project = makeProject({
    'lib.py': 'def helper(x: int) -> int:\n    return x\n',
    'main.py': 'from lib import helper\n\nvalue = helper(1)\n',
  });
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-nvim-home-'));
  const result = path.join(home, 'result');
  try {
    spawnSync('nvim', ['--headless', '-u', 'NONE', '-i', 'NONE', '-n', '-c', `luafile ${path.join(here, 'neovim_navigation.lua')}`], {
      cwd: project.root,
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: home, XDG_DATA_HOME: home, XDG_STATE_HOME: home, PROJECT: project.root, RESULT: result },
      stdio: 'ignore',
      timeout: 400000,
    });
    assert.ok(fs.existsSync(result), 'Neovim ended without a verdict');
    const verdict = fs.readFileSync(result, 'utf8');
    assert.match(verdict, /^PASS$/m, verdict);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
    project.cleanup();
  }
});

// An open file edited in the editor differs from its text on disk for as long as it stays
// unsaved: a definition into it answers from the buffer and is no reason to re-read the disk.
describe('definition into an edited open file', () => {
  const files = {
    'lib.py': 'def /*tool_def*/tool() -> int:\n    return 1\n',
    'main.py': 'from lib import tool\n\n/*tool_use*/tool()\n',
  };
  let project;
  let server;

  before(async () => {
    project = makeProject(files);
    server = await startServer(project);
    await server.open('main.py');
    await server.open('lib.py');
  });
  after(async () => {
    assert.equal(await server.shutdown(), 0);
    project.cleanup();
  });

  test('answers from the buffer and queues no re-read of the disk', async () => {
    await server.connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: project.uri('lib.py'), version: 2 },
      contentChanges: [{ text: '\n\n' + project.text('lib.py') }],
    });
    const start = project.pos('lib.py', 'tool_def');
    const line = start.line + 2;
    const moved = {
      uri: project.uri('lib.py'),
      range: { start: { line, character: start.character }, end: { line, character: start.character + 4 } },
    };
    const use = { textDocument: { uri: project.uri('main.py') }, position: project.pos('main.py', 'tool_use') };
    for (let i = 0; i < 3; ++i) assert.deepEqual(await server.request('textDocument/definition', use), moved);
    // A re-read would be a recheck queued in the background: give it time to show in the log.
    await new Promise((r) => setTimeout(r, 500));
    assert.doesNotMatch(server.stderr(), /Invalidated state/);
  });
});
