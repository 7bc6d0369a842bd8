// Code actions, code lenses, call and type hierarchies and file operations through the
// reference client: the edits an action carries, applied to the document, give the expected
// text; lenses, hierarchy items and file operations name the right places.

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { applyEdits, makeProject, protocol, startServer, torvane } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

// Every document a workspace edit's "changes" touch, with its new text.
function applyChanges(project, rels, edit) {
  const byUri = new Map(rels.map((rel) => [project.uri(rel), rel]));
  const out = {};
  for (const [uri, edits] of Object.entries(edit.changes ?? {})) {
    const rel = byUri.get(uri);
    assert.ok(rel, `edit of an unknown document ${uri}`);
    out[rel] = applyEdits(project.text(rel), edits);
  }
  return out;
}

const range = (start, end = start) => ({ start, end });

async function withServer(files, options, body) {
  const project = makeProject(files);
  const server = await startServer(project, options);
  try {
    await body(project, server);
  } finally {
    await server.shutdown();
    project.cleanup();
  }
}

async function codeActions(server, project, rel, start, end, context = {}) {
  return server.request('textDocument/codeAction', {
    textDocument: { uri: project.uri(rel) },
    range: range(start, end),
    context: { diagnostics: [], ...context },
  });
}

const fileOps = {
  workspace: { workspaceEdit: { documentChanges: true, resourceOperations: ['create', 'rename', 'delete'] } },
};

test('code actions: quick fixes and refactorings carry edits that give the expected text', async () => {
  const files = {
    'main.py': [
      'import /*os*/os, sys',
      'print(sys.argv)',
      'def f(a: int, b: int) -> tuple[str, int]:',
      '    return ("😀", /*s*/a * b/*e*/)',
      '',
    ].join('\n'),
  };
  await withServer(files, {}, async (project, server) => {
    await server.open('main.py');
    const at = (name) => project.pos('main.py', name);

    const fixes = await codeActions(server, project, 'main.py', at('os'), at('os'));
    const unused = fixes.find((a) => a.title === 'Remove unused import: `os`');
    assert.ok(unused, JSON.stringify(fixes.map((a) => a.title)));
    assert.equal(unused.kind, 'quickfix');
    assert.equal(
      applyChanges(project, ['main.py'], unused.edit)['main.py'],
      project.text('main.py').replace('import os, sys', 'import sys'),
    );

    // The selection follows a character outside the BMP: columns count UTF-16 units.
    const actions = await codeActions(server, project, 'main.py', at('s'), at('e'));
    const extract = actions.find((a) => a.title === 'Extract into variable `extracted_value`');
    assert.ok(extract, JSON.stringify(actions.map((a) => a.title)));
    assert.equal(extract.kind, 'refactor.extract');
    const after = applyChanges(project, ['main.py'], extract.edit)['main.py'];
    assert.match(after, /\n    extracted_value = a \* b\n    return \("😀", extracted_value\)\n/);

    // The kinds asked for pick the families.
    assert.equal(await codeActions(server, project, 'main.py', at('s'), at('e'), { only: [] }), null);
    assert.equal(await codeActions(server, project, 'main.py', at('s'), at('e'), { only: ['source'] }), null);
    const quick = await codeActions(server, project, 'main.py', at('os'), at('os'), { only: ['quickfix'] });
    assert.ok(quick.every((a) => a.kind === 'quickfix'));
    const inline = await codeActions(server, project, 'main.py', at('s'), at('e'), { only: ['refactor.inline'] });
    assert.ok(inline.some((a) => a.kind === 'refactor.extract'), 'a refactor prefix admits every refactoring');
    const automatic = await codeActions(server, project, 'main.py', at('s'), at('e'), { triggerKind: 2 });
    assert.ok((automatic ?? []).every((a) => !a.kind.startsWith('refactor')));

    // A range given backwards is read as the empty range at its start; nothing breaks.
    await codeActions(server, project, 'main.py', at('e'), at('s'));
    // Parameters that do not read are refused; a document the server has no file for gets null.
    await assert.rejects(
      server.request('textDocument/codeAction', { textDocument: { uri: project.uri('main.py') }, context: { diagnostics: [] } }),
      (e) => e.code === -32602,
    );
    const unknown = 'untitled:Untitled-9';
    assert.equal(await server.request('textDocument/prepareCallHierarchy', { textDocument: { uri: unknown }, position: at('s') }), null);
    assert.equal(await codeActions(server, { uri: () => unknown }, 'x', at('s'), at('s')), null);
  });
});

test('code actions: a fix-all action orders its edits', async () => {
  const castFiles = {
    'casts.py': 'from typing import cast\n\ndef g(x: int, y: str) -> None:\n    a = cast(int, x)\n    b = cast(str, y)\n',
  };
  await withServer(castFiles, {}, async (project, server) => {
    await server.open('casts.py');
    const zero = { line: 0, character: 0 };
    const fixAll = await codeActions(server, project, 'casts.py', zero, zero, { only: ['source.fixAll'] });
    assert.equal(fixAll.length, 1);
    assert.equal(fixAll[0].title, 'Remove all redundant casts');
    assert.equal(fixAll[0].kind, 'source.fixAll.torvane');
    const edits = fixAll[0].edit.changes[project.uri('casts.py')];
    assert.equal(edits.length, 2);
    assert.ok(edits[0].range.start.line < edits[1].range.start.line);
    assert.equal(
      applyEdits(project.text('casts.py'), edits),
      'from typing import cast\n\ndef g(x: int, y: str) -> None:\n    a = x\n    b = y\n',
    );
    // Another source.fixAll sub-kind does not ask for it.
    assert.equal(await codeActions(server, project, 'casts.py', zero, zero, { only: ['source.fixAll.other'] }), null);
  });
});

test('code actions: safe delete and module or package conversion', async () => {
  const files = {
    'lonely.py': 'x = 1\n',
    'pkg/__init__.py': '',
    'pkg/mod.py': 'def f() -> int:\n    return 1\n',
    'user.py': 'import pkg.mod\nfrom pkg.mod import f\n\ndef g() -> None:\n    from pkg import mod\n',
    'solo/__init__.py': 'z = 3\n',
  };
  const fileTitle = /^(Convert (module|package) to|Safe delete|Find usages|Delete file)/;
  const titles = (actions) => (actions ?? []).map((a) => a.title).filter((t) => fileTitle.test(t));
  const zero = { line: 0, character: 0 };
  await withServer(files, { capabilities: fileOps, initializationOptions: { torvane: { findFileUsages: true } } }, async (project, server) => {
    for (const rel of ['lonely.py', 'pkg/__init__.py', 'pkg/mod.py', 'user.py', 'solo/__init__.py']) await server.open(rel);

    const lonely = await codeActions(server, project, 'lonely.py', zero, zero);
    assert.deepEqual(titles(lonely), ['Convert module to package', 'Safe delete file `lonely.py`']);
    const del = lonely.find((a) => a.title.startsWith('Safe delete'));
    assert.deepEqual(del.edit, {
      documentChanges: [{ kind: 'delete', uri: project.uri('lonely.py'), options: { recursive: false, ignoreIfNotExists: true } }],
    });
    const convert = lonely.find((a) => a.title === 'Convert module to package');
    assert.deepEqual(convert.edit.documentChanges, [
      { kind: 'rename', oldUri: project.uri('lonely.py'), newUri: project.uri('lonely/__init__.py') },
    ]);

    const used = await codeActions(server, project, 'pkg/mod.py', zero, zero);
    assert.deepEqual(titles(used), ['Convert module to package', 'Find usages of file `mod.py`', 'Delete file `mod.py` anyway']);
    const usages = used.find((a) => a.title.startsWith('Find usages'));
    assert.equal(usages.edit, undefined);
    assert.equal(usages.command.command, 'torvane.findFileUsages');
    const [arg] = usages.command.arguments;
    assert.equal(arg.uri, project.uri('pkg/mod.py'));
    assert.deepEqual(arg.locations.map((l) => [l.uri, l.range.start.line]), [
      [project.uri('user.py'), 0],
      [project.uri('user.py'), 1],
      [project.uri('user.py'), 4],
    ]);

    // A package holding only its __init__ file becomes a module; one with a module beside it
    // does not.
    const solo = await codeActions(server, project, 'solo/__init__.py', zero, zero);
    const back = solo.find((a) => a.title === 'Convert package to module');
    assert.deepEqual(back.edit.documentChanges, [
      { kind: 'rename', oldUri: project.uri('solo/__init__.py'), newUri: project.uri('solo.py') },
      { kind: 'delete', uri: project.uri('solo').replace(/\/$/, ''), options: { recursive: true, ignoreIfNotExists: true } },
    ]);
    const pkg = await codeActions(server, project, 'pkg/__init__.py', zero, zero);
    assert.ok(!titles(pkg).includes('Convert package to module'));
  });

  // Without "delete" among the resource operations: no delete, no package-to-module.
  const renameOnly = { workspace: { workspaceEdit: { documentChanges: true, resourceOperations: ['rename'] } } };
  await withServer(files, { capabilities: renameOnly }, async (project, server) => {
    await server.open('solo/__init__.py');
    await server.open('lonely.py');
    assert.deepEqual(titles(await codeActions(server, project, 'solo/__init__.py', zero, zero)), []);
    assert.deepEqual(titles(await codeActions(server, project, 'lonely.py', zero, zero)), ['Convert module to package']);
  });
  // Without the find-usages option an imported file is only deleted anyway; without
  // documentChanges nothing is offered.
  await withServer(files, { capabilities: fileOps, initializationOptions: { torvane: { findFileUsages: 'yes' } } }, async (project, server) => {
    await server.open('user.py');
    await server.open('pkg/mod.py');
    assert.deepEqual(titles(await codeActions(server, project, 'pkg/mod.py', zero, zero)), [
      'Convert module to package',
      'Delete file `mod.py` anyway',
    ]);
  });
  await withServer(files, {}, async (project, server) => {
    await server.open('lonely.py');
    assert.deepEqual(titles(await codeActions(server, project, 'lonely.py', zero, zero)), []);
  });
});

test('code actions: safe delete only for Python, stub and notebook files that exist', async () => {
  const files = {
    'stub.pyi': 'x: int\n',
    'n.ipynb': JSON.stringify({ cells: [], metadata: {}, nbformat: 4, nbformat_minor: 5 }),
    'notes.txt': 'x = 1\n',
  };
  const deletes = (actions) => (actions ?? []).map((a) => a.title).filter((t) => /^(Safe delete|Delete file)/.test(t));
  const zero = { line: 0, character: 0 };
  await withServer(files, { capabilities: fileOps }, async (project, server) => {
    await server.open('stub.pyi');
    assert.deepEqual(deletes(await codeActions(server, project, 'stub.pyi', zero, zero)), ['Safe delete file `stub.pyi`']);
    const nb = project.uri('n.ipynb');
    const cell = `vscode-notebook-cell:${project.root}/n.ipynb#c1`;
    await server.connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: { uri: nb, notebookType: 'jupyter-notebook', version: 1, cells: [{ kind: 2, document: cell }] },
      cellTextDocuments: [{ uri: cell, languageId: 'python', version: 1, text: 'x = 1\n' }],
    });
    // Asked from a cell, the action deletes the notebook's file, not the cell.
    const inCell = await server.request('textDocument/codeAction', {
      textDocument: { uri: cell },
      range: range(zero),
      context: { diagnostics: [] },
    });
    const deleteNotebook = {
      documentChanges: [{ kind: 'delete', uri: nb, options: { recursive: false, ignoreIfNotExists: true } }],
    };
    assert.deepEqual(deletes(inCell), ['Safe delete file `n.ipynb`']);
    assert.deepEqual(inCell.find((a) => a.title.startsWith('Safe delete')).edit, deleteNotebook);
    const onFile = await codeActions(server, project, 'n.ipynb', zero, zero);
    assert.deepEqual(onFile.find((a) => a.title.startsWith('Safe delete')).edit, deleteNotebook);
    assert.deepEqual(deletes(await codeActions(server, project, 'notes.txt', zero, zero)), []);
    // A document whose file is not on disk (never saved, or removed meanwhile) is not offered.
    assert.deepEqual(deletes(await codeActions(server, project, 'gone.py', zero, zero)), []);
  });
});

test('code actions: file usages through module objects and star imports', async () => {
  // Names a package exports that stand for the module to delete: a module object bound by an
  // import (directly, or carrying the module as an imported submodule) and a private name that
  // `__all__` hands to star imports. A module object of another submodule is no usage.
  const files = {
    'pkg/__init__.py': [
      'import pkg.mod',
      'import pkg.mod as alias',
      'import pkg.module2 as other',
      'whole = pkg',
      '__all__ = ["alias"]',
      '',
    ].join('\n'),
    'pkg/mod.py': 'def _g() -> int:\n    return 1\n',
    'pkg/module2.py': '',
    'star/__init__.py': '__all__ = ["_g"]\nfrom pkg.mod import _g\n',
    'user.py': [
      'import pkg.mod',
      'from pkg import alias',
      'from pkg import whole',
      'from pkg import *',
      'from pkg import other',
      'from star import *',
      '',
    ].join('\n'),
  };
  await withServer(files, { capabilities: fileOps, initializationOptions: { torvane: { findFileUsages: true } } }, async (project, server) => {
    for (const rel of Object.keys(files)) await server.open(rel);
    const zero = { line: 0, character: 0 };
    const actions = await codeActions(server, project, 'pkg/mod.py', zero, zero);
    const usages = actions.find((a) => a.title === 'Find usages of file `mod.py`');
    assert.ok(usages, JSON.stringify(actions.map((a) => a.title)));
    const found = usages.command.arguments[0].locations
      .filter((l) => l.uri === project.uri('user.py'))
      .map((l) => l.range.start.line);
    assert.deepEqual(found, [0, 1, 2, 3, 5]);
  });
});

test('code lenses: run on main guards, test on test functions, methods and classes', async () => {
  const files = {
    'tests.py': [
      'import unittest',
      'def test_parse() -> None: ...',
      'def check() -> None: ...',
      'def test() -> None: ...',
      'class TestParser:',
      '    def test_one(self) -> None: ...',
      '    def helper(self) -> None: ...',
      'class ParserTests(unittest.TestCase):',
      '    def test_two(self) -> None: ...',
      'class Widget:',
      '    def test_widget(self) -> None: ...',
      'def outer() -> None:',
      '    def test_inner() -> None: ...',
      '    if __name__ == "__main__":',
      '        pass',
      'if __name__ == "__main__":',
      '    test_parse()',
      '',
    ].join('\n'),
    'stub.pyi': 'def test_x() -> None: ...\n',
  };
  const settings = { torvane: { runnableCodeLens: true } };
  await withServer(files, { settings }, async (project, server) => {
    await server.open('tests.py');
    await server.open('stub.pyi');
    const uri = project.uri('tests.py');
    const cwd = project.root;
    const lenses = await server.request('textDocument/codeLens', { textDocument: { uri } });
    const test = (line, start, end, extra) => ({
      range: range({ line, character: start }, { line, character: end }),
      command: {
        title: 'Test',
        command: 'torvane.runTest',
        arguments: [{ uri, cwd, position: { line, character: start }, isUnittest: false, ...extra }],
      },
    });
    assert.deepEqual(lenses, [
      test(1, 4, 14, { testName: 'test_parse' }),
      test(4, 6, 16, { className: 'TestParser' }),
      test(5, 8, 16, { testName: 'test_one', className: 'TestParser' }),
      test(7, 6, 17, { className: 'ParserTests', isUnittest: true }),
      test(8, 8, 16, { testName: 'test_two', className: 'ParserTests', isUnittest: true }),
      test(10, 8, 19, { testName: 'test_widget', className: 'Widget' }),
      {
        range: range({ line: 15, character: 0 }, { line: 16, character: 16 }),
        command: { title: 'Run', command: 'torvane.runMain', arguments: [{ uri, cwd }] },
      },
    ]);
    assert.deepEqual(await server.request('textDocument/codeLens', { textDocument: { uri: project.uri('stub.pyi') } }), []);
  });
  // Off until the editor switches it on.
  await withServer(files, {}, async (project, server) => {
    await server.open('tests.py');
    assert.deepEqual(await server.request('textDocument/codeLens', { textDocument: { uri: project.uri('tests.py') } }), []);
  });
});

test('code lenses of a notebook: each cell its own, cell-relative; none for the notebook file', async () => {
  const settings = { torvane: { runnableCodeLens: true } };
  await withServer({}, { settings }, async (project, server) => {
    const nb = project.uri('n.ipynb');
    const cell1 = `vscode-notebook-cell:${project.root}/n.ipynb#c1`;
    const cell2 = `vscode-notebook-cell:${project.root}/n.ipynb#c2`;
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
        { uri: cell1, languageId: 'python', version: 1, text: 'def test_a() -> None: ...\n' },
        { uri: cell2, languageId: 'python', version: 1, text: 'x = 1\ndef test_b() -> None: ...\n' },
      ],
    });
    const lenses = await server.request('textDocument/codeLens', { textDocument: { uri: cell2 } });
    assert.deepEqual(lenses, [
      {
        range: range({ line: 1, character: 4 }, { line: 1, character: 10 }),
        command: {
          title: 'Test',
          command: 'torvane.runTest',
          arguments: [{ uri: cell2, cwd: project.root, position: { line: 1, character: 4 }, testName: 'test_b', isUnittest: false }],
        },
      },
    ]);
    assert.deepEqual(await server.request('textDocument/codeLens', { textDocument: { uri: nb } }), []);
  });
});

test('call hierarchy: prepare, outgoing and incoming calls', async () => {
  const files = {
    'pkg/__init__.py': '',
    'pkg/util.py': [
      'def /*target*/target(x: int) -> int:',
      '    return x',
      'def helper() -> int:',
      '    return 1',
      'def caller() -> int:',
      '    /*y*/y = target(helper())',
      '    return helper()',
      'class /*C*/C:',
      '    def /*run*/run(self) -> None:',
      '        target(target(1))',
      '',
    ].join('\n'),
    'other.py': [
      'from pkg.util import target',
      'def /*worker*/worker() -> None:',
      '    def nested() -> None:',
      '        target(2)',
      '    print(target)',
      'target(4)',
      '',
    ].join('\n'),
  };
  await withServer(files, {}, async (project, server) => {
    for (const rel of ['pkg/__init__.py', 'pkg/util.py', 'other.py']) await server.open(rel);
    const util = project.uri('pkg/util.py');
    const other = project.uri('other.py');
    const prepare = (rel, name) =>
      server.request('textDocument/prepareCallHierarchy', {
        textDocument: { uri: project.uri(rel) },
        position: project.pos(rel, name),
      });
    const line = (l, s, e) => range({ line: l, character: s }, { line: l, character: e });

    const [item] = await prepare('pkg/util.py', 'target');
    assert.deepEqual(item, {
      name: 'target',
      kind: 12,
      detail: 'pkg.util.target',
      uri: util,
      range: range({ line: 0, character: 0 }, { line: 1, character: 12 }),
      selectionRange: line(0, 4, 10),
    });
    // A local variable prepares its function; a method is a Function named without its class;
    // a top-level class prepares nothing.
    assert.equal((await prepare('pkg/util.py', 'y'))[0].name, 'caller');
    const [run] = await prepare('pkg/util.py', 'run');
    assert.equal(run.kind, 12);
    assert.equal(run.detail, 'pkg.util.run');
    assert.equal(await prepare('pkg/util.py', 'C'), null);

    const [callerItem] = await prepare('pkg/util.py', 'y');
    const outgoing = await server.search('callHierarchy/outgoingCalls', { item: callerItem });
    assert.deepEqual(
      outgoing.map((c) => [c.to.name, c.to.detail, c.to.uri, c.to.selectionRange.start.line, c.fromRanges]),
      [
        ['target', 'pkg.util.target', util, 0, [line(5, 8, 24)]],
        ['helper', 'pkg.util.helper', util, 2, [line(6, 11, 19)]],
      ],
    );

    // The calls of a nested function's body count too. The callees come grouped by module path:
    // the project's files, then the built-in stubs, whose paths name no file, so their entries
    // carry the URI of the item asked about.
    const [worker] = await prepare('other.py', 'worker');
    const fromWorker = await server.search('callHierarchy/outgoingCalls', { item: worker });
    assert.deepEqual(
      fromWorker.map((c) => [c.to.detail, c.to.uri, c.fromRanges]),
      [
        ['pkg.util.target', util, [line(3, 8, 17)]],
        ...fromWorker.slice(1).map(() => ['builtins.print', other, [line(4, 4, 17)]]),
      ],
    );
    assert.ok(fromWorker.length > 1);

    const incoming = await server.search('callHierarchy/incomingCalls', { item });
    const rows = incoming.map((c) => [c.from.name, c.from.kind, c.from.detail, c.from.uri, c.fromRanges]);
    const key = (r) => `${r[3]} ${r[2]} ${String(r[4][0].start.character).padStart(4)}`;
    rows.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
    const whole = range({ line: 0, character: 0 }, { line: 6, character: 0 });
    assert.deepEqual(rows, [
      ['<module>', 12, 'other.<module>', other, [line(5, 0, 9)]],
      ['nested', 12, 'other.nested', other, [line(3, 8, 17)]],
      ['run', 6, 'pkg.util.C.run', util, [line(9, 8, 25)]],
      ['run', 6, 'pkg.util.C.run', util, [line(9, 15, 24)]],
      ['caller', 12, 'pkg.util.caller', util, [line(5, 8, 24)]],
    ]);
    const moduleEntry = incoming.find((c) => c.from.name === '<module>');
    assert.deepEqual(moduleEntry.from.range, whole);
    assert.deepEqual(moduleEntry.from.selectionRange, whole);
  });
});

test('type hierarchy: prepare, supertypes and subtypes', async () => {
  const files = {
    'shapes.py': [
      'class /*A*/A:',
      '    def /*m*/m(self) -> None: ...',
      'class B(A):',
      '    class Inner(A): ...',
      'class /*C*/C(B): ...',
      'def /*f*/f() -> None:',
      '    class Local(A): ...',
      '',
    ].join('\n'),
    'more.py': 'from shapes import C\nclass D(C): ...\n',
  };
  await withServer(files, {}, async (project, server) => {
    for (const rel of ['shapes.py', 'more.py']) await server.open(rel);
    const shapes = project.uri('shapes.py');
    const more = project.uri('more.py');
    const prepare = (name) =>
      server.request('textDocument/prepareTypeHierarchy', {
        textDocument: { uri: shapes },
        position: project.pos('shapes.py', name),
      });
    const line = (l, s, e) => range({ line: l, character: s }, { line: l, character: e });

    const [a] = await prepare('A');
    assert.deepEqual(a, {
      name: 'A',
      kind: 5,
      detail: 'shapes.A',
      uri: shapes,
      range: range({ line: 0, character: 0 }, { line: 1, character: 28 }),
      selectionRange: line(0, 6, 7),
    });
    assert.equal((await prepare('m'))[0].name, 'A');
    assert.equal(await prepare('f'), null);

    const [c] = await prepare('C');
    const supers = await server.search('typeHierarchy/supertypes', { item: c });
    assert.deepEqual(supers.map((i) => i.detail), ['shapes.B', 'shapes.A', 'builtins.object']);
    assert.deepEqual(supers[0].range, supers[0].selectionRange);
    assert.deepEqual(supers[0], { name: 'B', kind: 5, detail: 'shapes.B', uri: shapes, range: line(2, 6, 7), selectionRange: line(2, 6, 7) });

    const subs = await server.search('typeHierarchy/subtypes', { item: a });
    const names = subs.map((i) => [i.uri, i.name]).sort();
    assert.deepEqual(names, [
      [more, 'D'],
      [shapes, 'B'],
      [shapes, 'C'],
      [shapes, 'Inner'],
    ]);
    const b = subs.find((i) => i.name === 'B');
    assert.deepEqual(b.range, range({ line: 2, character: 0 }, { line: 3, character: 23 }));
  });
});

test('type hierarchy: a class named object, and a cyclic hierarchy', async () => {
  const files = {
    'own.py': [
      'class /*object*/object: ...',
      'class /*Kid*/Kid(object): ...',
      'class Grandkid(Kid): ...',
      '',
    ].join('\n'),
    'loop.py': [
      'class /*P*/P(Q): ...',
      'class /*Q*/Q(P): ...',
      '',
    ].join('\n'),
  };
  await withServer(files, {}, async (project, server) => {
    for (const rel of ['own.py', 'loop.py']) await server.open(rel);
    const prepare = (rel, name) =>
      server.request('textDocument/prepareTypeHierarchy', {
        textDocument: { uri: project.uri(rel) },
        position: project.pos(rel, name),
      });
    // The name alone makes a class `object`: nothing follows its ancestors, and every class
    // that sees it is a subtype, itself excluded.
    const [own] = await prepare('own.py', 'object');
    const ownSupers = await server.search('typeHierarchy/supertypes', { item: own });
    assert.ok(!ownSupers.some((i) => i.detail === 'builtins.object'));
    const ownSubs = await server.search('typeHierarchy/subtypes', { item: own });
    assert.deepEqual(
      ownSubs.filter((i) => i.uri === project.uri('own.py')).map((i) => i.name),
      ['Kid', 'Grandkid'],
    );
    const [kid] = await prepare('own.py', 'Kid');
    const kidSupers = await server.search('typeHierarchy/supertypes', { item: kid });
    assert.deepEqual(kidSupers.map((i) => i.detail), ['own.object', 'builtins.object']);

    // A cyclic hierarchy has no order: no ancestors, not even `object`, and no subtypes.
    const [p] = await prepare('loop.py', 'P');
    assert.deepEqual(await server.search('typeHierarchy/supertypes', { item: p }), []);
    assert.deepEqual(await server.search('typeHierarchy/subtypes', { item: p }), []);
  });
});

test('willRenameFiles: top-level imports of dependents follow the renamed module', async () => {
  const files = {
    'pkg/__init__.py': '',
    'pkg/old.py': 'def f() -> None: ...\n',
    'pkg/inside.py': 'from .old import f\n',
    'other/__init__.py': '',
    'user.py': 'import pkg.old\nimport pkg.old as o\nfrom pkg.old import f\nimport pkg\ndef h() -> None:\n    import pkg.old\n',
    'notes.txt': 'x\n',
  };
  const rels = ['pkg/inside.py', 'user.py'];
  await withServer(files, {}, async (project, server) => {
    for (const rel of ['pkg/__init__.py', 'pkg/old.py', ...rels]) await server.open(rel);
    const rename = (from, to) =>
      server.request('workspace/willRenameFiles', { files: [{ oldUri: project.uri(from), newUri: project.uri(to) }] });

    const same = await rename('pkg/old.py', 'pkg/new.py');
    assert.deepEqual(applyChanges(project, rels, same), {
      'pkg/inside.py': 'from .new import f\n',
      'user.py': 'import pkg.new\nimport pkg.new as o\nfrom pkg.new import f\nimport pkg\ndef h() -> None:\n    import pkg.old\n',
    });
    // Into another package a relative import becomes absolute.
    const moved = await rename('pkg/old.py', 'other/new.py');
    assert.equal(applyChanges(project, rels, moved)['pkg/inside.py'], 'from other.new import f\n');
    assert.equal(await rename('notes.txt', 'notes2.txt'), null);
    assert.equal(await rename('user.py', 'user2.py'), null);
  });
  // An editor that takes document changes gets them sorted by URI, with a null version.
  await withServer(files, { capabilities: fileOps }, async (project, server) => {
    for (const rel of ['pkg/__init__.py', 'pkg/old.py', ...rels]) await server.open(rel);
    const edit = await server.request('workspace/willRenameFiles', {
      files: [{ oldUri: project.uri('pkg/old.py'), newUri: project.uri('pkg/new.py') }],
    });
    assert.equal(edit.changes, undefined);
    assert.deepEqual(
      edit.documentChanges.map((d) => [d.textDocument.uri, d.textDocument.version, d.edits.length]),
      [
        [project.uri('pkg/inside.py'), null, 1],
        [project.uri('user.py'), null, 3],
      ],
    );
  });
});

test('override code lenses: parents and implementations of methods', async () => {
  const files = {
    'base.py': [
      'class Shape:',
      '    def draw(self) -> None: ...',
      '    def __secret(self) -> None: ...',
      'class Circle(Shape):',
      '    def /*draw*/draw(self) -> None: ...',
      '    def /*secret*/__secret(self) -> None: ...',
      '    def /*init*/__init__(self) -> None: ...',
      'from tools import Tool',
      'class Hammer(Tool):',
      '    def /*run*/run(self) -> None: ...',
      '',
    ].join('\n'),
    'ring.py': 'from base import Circle\nclass Ring(Circle):\n    def draw(self) -> None: ...\n',
    // The parent's method is defined under a version test, not directly in the class body.
    'tools.py': 'import sys\nclass Tool:\n    if sys.version_info >= (3, 8):\n        def run(self) -> None: ...\n',
  };
  await withServer(files, {}, async (project, server) => {
    await server.open('base.py');
    await server.open('ring.py');
    const base = project.uri('base.py');
    const name = (marker, length) => {
      const start = project.pos('base.py', marker);
      return range(start, { line: start.line, character: start.character + length });
    };
    const ask = (ranges, version = 1, extra = {}, tries = 5) =>
      server.search('torvane/textDocument/overrideCodeLens', { textDocument: { uri: base, version }, ranges, ...extra }, tries);
    const [draw, secret, init, run] = await ask([name('draw', 4), name('secret', 8), name('init', 8), name('run', 3)], 1, { refreshSupport: true });
    assert.deepEqual(draw, {
      parents: [{ uri: base, range: range({ line: 1, character: 8 }, { line: 1, character: 12 }), name: 'Shape.draw' }],
      implementations: [
        { uri: project.uri('ring.py'), range: range({ line: 2, character: 8 }, { line: 2, character: 12 }), name: 'Ring.draw' },
      ],
    });
    assert.deepEqual(secret, { parents: [], implementations: [] });
    // A dunder overrides object's own.
    assert.deepEqual(init.parents.map((p) => p.name), ['object.__init__']);
    assert.deepEqual(run.parents, [
      { uri: project.uri('tools.py'), range: range({ line: 3, character: 12 }, { line: 3, character: 15 }), name: 'Tool.run' },
    ]);
    assert.deepEqual(await ask([]), []);
    await assert.rejects(ask([name('draw', 4)], 7, {}, 1), (e) => {
      assert.equal(e.code, -32800);
      assert.equal(e.message, 'Override CodeLens request is canceled or its document version changed');
      return true;
    });
    await assert.rejects(server.request('torvane/textDocument/overrideCodeLens', { textDocument: { uri: base, version: 1 } }), (e) => {
      assert.equal(e.code, -32602);
      assert.match(e.message, /missing field `ranges`/);
      return true;
    });
    // The parameters read as every typed request's do: the array form of identifier, ranges and
    // the optional flag, and a malformed member reported before a missing one.
    const byPosition = async (elements, tries = 5) => {
      for (let i = 1; ; ++i) {
        try {
          return await server.connection.sendRequest(
            'torvane/textDocument/overrideCodeLens', protocol.ParameterStructures.byPosition, ...elements);
        } catch (e) {
          if (e.code !== -32800 || i >= tries) throw e;
          await new Promise((r) => setTimeout(r, 200));
        }
      }
    };
    assert.deepEqual(await byPosition([{ uri: base, version: 1 }, []]), []);
    const [drawAgain] = await byPosition([{ uri: base, version: 1 }, [name('draw', 4)], false]);
    assert.deepEqual(drawAgain, draw);
    await assert.rejects(byPosition([{ uri: base, version: 1 }], 1), (e) => {
      assert.equal(e.code, -32602);
      assert.equal(e.message, 'invalid length 1, expected struct OverrideCodeLensParams with 3 elements');
      return true;
    });
    const refused = [
      [{ textDocument: 5 }, 'invalid type: integer `5`, expected struct VersionedTextDocumentIdentifier'],
      [{ textDocument: { uri: base, version: 1 }, ranges: [], refreshSupport: null }, 'invalid type: null, expected a boolean'],
    ];
    for (const [params, message] of refused) {
      await assert.rejects(server.request('torvane/textDocument/overrideCodeLens', params), (e) => {
        assert.equal(e.code, -32602);
        assert.equal(e.message, message);
        return true;
      });
    }
  });
});

test('override code lenses: an unsaved buffer whose methods moved is matched by its importers', async () => {
  const files = {
    'base.py': 'class Shape:\n    def draw(self) -> None: ...\nclass Circle(Shape):\n    def draw(self) -> None: ...\n',
    'ring.py': 'from base import Circle\nclass Ring(Circle):\n    def draw(self) -> None: ...\n',
  };
  await withServer(files, {}, async (project, server) => {
    // Two lines the file on disk lacks: every definition of the buffer sits two lines lower.
    await server.open('base.py', '# unsaved\n# lines\n' + project.text('base.py'));
    const base = project.uri('base.py');
    const [draw] = await server.search('torvane/textDocument/overrideCodeLens', {
      textDocument: { uri: base, version: 1 },
      ranges: [range({ line: 5, character: 8 }, { line: 5, character: 12 })],
    });
    assert.deepEqual(draw, {
      parents: [{ uri: base, range: range({ line: 3, character: 8 }, { line: 3, character: 12 }), name: 'Shape.draw' }],
      implementations: [
        { uri: project.uri('ring.py'), range: range({ line: 2, character: 8 }, { line: 2, character: 12 }), name: 'Ring.draw' },
      ],
    });
  });
});

// Neovim's own client (headless, neovim_actions.lua) asks for code actions and applies them.
const hasNvim = spawnSync('nvim', ['--version'], { stdio: 'ignore' }).status === 0;
test('Neovim: a quick fix and a refactoring applied to the buffer', { skip: !hasNvim && 'nvim is not installed' }, () => {
  const out = execFileSync(
    path.join(here, '../../server/testing/neovim_test.sh'),
    [torvane, path.join(here, 'neovim_actions.lua'), 'import os, sys\n\ndef area(a: int, b: int) -> int:\n    return (a * b) + 1\n\nprint(sys.argv)\n'],
    { encoding: 'utf8' },
  );
  assert.match(out, /^PASS$/m, out);
});
