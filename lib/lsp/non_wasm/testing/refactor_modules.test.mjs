// Refactorings that edit several modules, through the reference client: only the module under
// the cursor is open, the others are seen through the project's indexing. Every module's edits
// must arrive (the whole expected project text is compared), and the project written with them
// must check clean.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { applyEdits, makeProject, startServer, torvane } from './harness.mjs';

const files = {
  'pkg/__init__.py': '',
  'pkg/geometry.py': [
    'def scale(value: int, /*factor*/factor: int) -> int:',
    '    return /*ps*/value * factor/*pe*/',
    '',
    '',
    'def /*area*/area(width: int, height: int) -> int:',
    '    return width * height',
    '',
    '',
    'def /*double*/double(x: int) -> int:',
    '    return scale(x, 2)',
    '',
  ].join('\n'),
  'pkg/shapes.py': '"""Shapes."""\n',
  'pkg/double.py': '"""Taken."""\n',
  'pkg/report.py': [
    'from pkg.geometry import area, scale',
    '',
    '',
    'def summary() -> str:',
    '    return f"{area(2, 3)} {scale(4, factor=5)}"',
    '',
  ].join('\n'),
  'app.py': [
    'import pkg.geometry',
    'from pkg.geometry import scale',
    '',
    'print(scale(1, 2), pkg.geometry.scale(3, 4))',
    '',
  ].join('\n'),
};

const rels = Object.keys(files);

// Every file of the project after a workspace edit ("changes", or "documentChanges" with
// created files); files the edit does not name keep their text.
function applyWorkspaceEdit(project, edit) {
  const out = Object.fromEntries(rels.map((rel) => [rel, project.text(rel)]));
  const relOf = (uri) => path.relative(project.root, fileURLToPath(uri));
  for (const [uri, edits] of Object.entries(edit.changes ?? {})) {
    const rel = relOf(uri);
    assert.ok(rel in out, `edit of an unknown document ${uri}`);
    out[rel] = applyEdits(out[rel], edits);
  }
  for (const change of edit.documentChanges ?? []) {
    if (change.kind === 'create') {
      const rel = relOf(change.uri);
      assert.ok(!(rel in out), `${rel} created over an existing file`);
      out[rel] = '';
      continue;
    }
    assert.equal(change.kind, undefined, `unexpected ${change.kind}`);
    const rel = relOf(change.textDocument.uri);
    assert.ok(rel in out, `edit of an unknown document ${change.textDocument.uri}`);
    out[rel] = applyEdits(out[rel], change.edits);
  }
  return out;
}

// `torvane check` over the project written with `texts`: its error lines.
function checkErrors(project, texts) {
  for (const [rel, text] of Object.entries(texts)) {
    fs.mkdirSync(path.dirname(path.join(project.root, rel)), { recursive: true });
    fs.writeFileSync(path.join(project.root, rel), text);
  }
  const run = spawnSync(torvane, ['check', '--output-format', 'min-text'], { cwd: project.root, encoding: 'utf8' });
  return `${run.stdout}\n${run.stderr}`.split('\n').filter((l) => /^\s*ERROR /.test(l));
}

const fileOps = {
  workspace: { workspaceEdit: { documentChanges: true, resourceOperations: ['create', 'rename', 'delete'] } },
  textDocument: { codeAction: { disabledSupport: true } },
};

// Asks for the action of `title` at the marker until the result touches `files` files: the
// project is indexed in the background after the first open.
async function actionAt(server, project, rel, marker, title, files, endMarker = marker) {
  const at = project.pos(rel, marker);
  const end = project.pos(rel, endMarker);
  const deadline = Date.now() + 60000;
  for (;;) {
    const actions = await server.request('textDocument/codeAction', {
      textDocument: { uri: project.uri(rel) },
      range: { start: at, end },
      context: { diagnostics: [] },
    });
    const action = (actions ?? []).find((a) => a.title === title);
    const touched = action
      ? Object.keys(action.edit?.changes ?? {}).length + (action.edit?.documentChanges ?? []).length
      : 0;
    if (touched >= files || Date.now() > deadline) {
      assert.ok(action, `${title} offered; offered: ${JSON.stringify((actions ?? []).map((a) => a.title))}`);
      return action;
    }
    await new Promise((r) => setTimeout(r, 300));
  }
}

// pkg/geometry.py once `area` went to `target`: its lines removed, the import added on top
// (the blank lines around it stay).
const movedOut = (project, target) =>
  `from ${target} import area\n` +
  project.text('pkg/geometry.py').replace('def area(width: int, height: int) -> int:\n    return width * height\n', '');

async function withProject(options, body) {
  const project = makeProject({ ...files });
  try {
    assert.deepEqual(checkErrors(project, {}), [], 'the project checks clean before');
    const server = await startServer(project, options);
    let texts;
    try {
      await server.open('pkg/geometry.py');
      texts = await body(project, server);
    } finally {
      assert.equal(await server.shutdown(), 0);
    }
    assert.deepEqual(checkErrors(project, texts), [], 'the project checks clean after');
  } finally {
    project.cleanup();
  }
}

test('move parameter: the definition and the calls of every module are rewritten', async () => {
  await withProject({}, async (project, server) => {
    const action = await actionAt(server, project, 'pkg/geometry.py', 'factor', 'Move parameter `factor` left', 3);
    assert.equal(action.kind, 'refactor.rewrite');
    // Called once in its module but also from others: inlining the parameter would break them.
    const at = project.pos('pkg/geometry.py', 'factor');
    const all = await server.request('textDocument/codeAction', {
      textDocument: { uri: project.uri('pkg/geometry.py') },
      range: { start: at, end: at },
      context: { diagnostics: [] },
    });
    assert.ok(!all.some((a) => a.title.startsWith('Inline parameter')), JSON.stringify(all.map((a) => a.title)));
    const after = applyWorkspaceEdit(project, action.edit);
    assert.deepEqual(after, {
      ...Object.fromEntries(rels.map((rel) => [rel, project.text(rel)])),
      'pkg/geometry.py': project
        .text('pkg/geometry.py')
        .replace('scale(value: int, factor: int)', 'scale(factor: int, value: int)')
        .replace('scale(x, 2)', 'scale(factor=2, value=x)'),
      'pkg/report.py': project.text('pkg/report.py').replace('scale(4, factor=5)', 'scale(factor=5, value=4)'),
      'app.py': project
        .text('app.py')
        .replace('scale(1, 2)', 'scale(factor=2, value=1)')
        .replace('geometry.scale(3, 4)', 'geometry.scale(factor=4, value=3)'),
    });
    return after;
  });
});

test('introduce parameter: the calls of every module pass the new argument', async () => {
  await withProject({}, async (project, server) => {
    const action = await actionAt(server, project, 'pkg/geometry.py', 'ps', 'Introduce parameter `param`', 3, 'pe');
    const after = applyWorkspaceEdit(project, action.edit);
    assert.deepEqual(after, {
      ...Object.fromEntries(rels.map((rel) => [rel, project.text(rel)])),
      'pkg/geometry.py': project
        .text('pkg/geometry.py')
        .replace('factor: int) -> int:\n    return value * factor', 'factor: int, param) -> int:\n    return param')
        .replace('scale(x, 2)', 'scale(x, 2, x * 2)'),
      'pkg/report.py': project.text('pkg/report.py').replace('scale(4, factor=5)', 'scale(4, param=4 * 5, factor=5)'),
      'app.py': project
        .text('app.py')
        .replace('scale(1, 2)', 'scale(1, 2, 1 * 2)')
        .replace('geometry.scale(3, 4)', 'geometry.scale(3, 4, 3 * 4)'),
    });
    return after;
  });
});

test('move to module: the member lands in the sibling and every import follows it', async () => {
  await withProject({}, async (project, server) => {
    const action = await actionAt(server, project, 'pkg/geometry.py', 'area', 'Move `area` to `pkg.shapes`', 3);
    assert.equal(action.kind, 'refactor.move');
    // An editor that cannot create files is not offered a new file.
    const at = project.pos('pkg/geometry.py', 'area');
    const all = await server.request('textDocument/codeAction', {
      textDocument: { uri: project.uri('pkg/geometry.py') },
      range: { start: at, end: at },
      context: { diagnostics: [] },
    });
    assert.ok(!all.some((a) => a.title.endsWith('to new file')));
    const after = applyWorkspaceEdit(project, action.edit);
    assert.deepEqual(after, {
      ...Object.fromEntries(rels.map((rel) => [rel, project.text(rel)])),
      'pkg/geometry.py': movedOut(project, 'pkg.shapes'),
      'pkg/shapes.py': '"""Shapes."""\ndef area(width: int, height: int) -> int:\n    return width * height\n',
      'pkg/report.py': project
        .text('pkg/report.py')
        .replace('from pkg.geometry import area, scale\n', 'from pkg.geometry import scale\nfrom pkg.shapes import area\n\n'),
    });
    return after;
  });
});

test('move to a new file: the file is created first, then every module is edited', async () => {
  await withProject({ capabilities: fileOps }, async (project, server) => {
    const action = await actionAt(server, project, 'pkg/geometry.py', 'area', 'Move `area` to new file', 4);
    assert.equal(action.kind, 'refactor.move');
    const changes = action.edit.documentChanges;
    assert.deepEqual(changes[0], { kind: 'create', uri: project.uri('pkg/area.py') });
    assert.equal(changes[1].textDocument.uri, project.uri('pkg/area.py'));
    const uris = changes.slice(2).map((c) => c.textDocument.uri);
    assert.deepEqual(uris, [...uris].sort(), 'files in the order of their URIs');
    // The file actions come last: the module's own conversion, then the new file, then the
    // deletion of the file.
    const at = project.pos('pkg/geometry.py', 'area');
    const all = await server.request('textDocument/codeAction', {
      textDocument: { uri: project.uri('pkg/geometry.py') },
      range: { start: at, end: at },
      context: { diagnostics: [] },
    });
    const titles = all.map((a) => a.title);
    const fileActions = titles.filter((t) => /^(Convert module to package|Move `area` to new file|Safe delete|Delete file)/.test(t));
    assert.equal(fileActions[0], 'Convert module to package', JSON.stringify(titles));
    assert.equal(fileActions[1], 'Move `area` to new file', JSON.stringify(titles));
    assert.deepEqual(titles.slice(titles.indexOf('Convert module to package')), fileActions, JSON.stringify(titles));
    const after = applyWorkspaceEdit(project, action.edit);
    assert.deepEqual(after, {
      ...Object.fromEntries(rels.map((rel) => [rel, project.text(rel)])),
      'pkg/area.py': 'def area(width: int, height: int) -> int:\n    return width * height\n',
      'pkg/geometry.py': movedOut(project, 'pkg.area'),
      'pkg/report.py': project
        .text('pkg/report.py')
        .replace('from pkg.geometry import area, scale\n', 'from pkg.geometry import scale\nfrom pkg.area import area\n\n'),
    });

    // Where the file exists already the action is shown disabled, with the reason.
    const taken = await actionAt(server, project, 'pkg/geometry.py', 'double', 'Move `double` to new file', 0);
    assert.deepEqual(taken, {
      title: 'Move `double` to new file',
      kind: 'refactor.move',
      disabled: { reason: 'Cannot move: double.py already exists' },
    });
    return after;
  });
});

// A notebook's member is not moved to a new file: the file would be named with the notebook's
// extension and hold plain Python text, which no notebook reader accepts. Moving it into a
// module of the project is still offered.
test('move to a new file: not offered from a notebook cell', async () => {
  const project = makeProject({ 'other.py': 'z = 1\n' });
  const server = await startServer(project, { capabilities: fileOps });
  try {
    const cell = `vscode-notebook-cell:${project.root}/n.ipynb#c1`;
    await server.connection.sendNotification('notebookDocument/didOpen', {
      notebookDocument: {
        uri: project.uri('n.ipynb'),
        notebookType: 'jupyter-notebook',
        version: 1,
        cells: [{ kind: 2, document: cell }],
      },
      cellTextDocuments: [{ uri: cell, languageId: 'python', version: 1, text: 'def helper() -> int:\n    return 1\n' }],
    });
    const at = { line: 0, character: 5 };
    // The project's other modules are indexed in the background after the first open.
    const deadline = Date.now() + 60000;
    let titles = [];
    while (!titles.includes('Move `helper` to `other`') && Date.now() < deadline) {
      const actions = await server.request('textDocument/codeAction', {
        textDocument: { uri: cell },
        range: { start: at, end: at },
        context: { diagnostics: [] },
      });
      titles = (actions ?? []).map((a) => a.title);
      if (!titles.includes('Move `helper` to `other`')) await new Promise((r) => setTimeout(r, 50));
    }
    assert.ok(titles.includes('Move `helper` to `other`'), JSON.stringify(titles));
    assert.ok(!titles.some((t) => t.endsWith('to new file')), JSON.stringify(titles));
  } finally {
    await server.shutdown();
    project.cleanup();
  }
});
