// Renames on real code: definitions of a copy of Debian's rich (python3-rich) renamed through
// the server, the edits applied to the files, and `torvane check` must report the same
// problems as before (same files, lines and codes), with every edit replacing exactly one
// occurrence of the old name and no occurrence left where the server said the name stood.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { startServer, torvane } from './harness.mjs';

const rich = '/usr/lib/python3/dist-packages/rich';

// (file, the text that starts the definition's line, the name, its new name); the new names
// appear nowhere in rich, so a rename cannot capture another name.
const renames = [
  ['rich/cells.py', 'def cell_len(', 'cell_len', 'text_cell_len'],
  ['rich/segment.py', 'class Segment(', 'Segment', 'Seg'],
  ['rich/segment.py', '    def apply_style(', 'apply_style', 'style_segments'],
  ['rich/style.py', 'class Style:', 'Style', 'TextStyle'],
  // A keyword argument whose parameter's module is open: the parameter is renamed with it.
  ['rich/console.py', 'class ConsoleOptions:', 'ConsoleOptions', 'RenderOptions'],
  ['rich/panel.py', '            width=child_width, height=child_height', 'height', 'panel_rows'],
];

// "path:line [code]" of every problem `torvane check` reports, sorted.
function problems(root) {
  const run = spawnSync(torvane, ['check', '--output-format', 'min-text'], { cwd: root, encoding: 'utf8' });
  const out = [];
  for (const line of `${run.stdout}\n${run.stderr}`.split('\n')) {
    const m = /^\s*(ERROR|WARN) (\S+?):(\d+):\S+: .* \[([a-z-]+)\]$/.exec(line);
    if (m) out.push(`${m[2]}:${m[3]} ${m[1]} [${m[4]}]`);
  }
  return out.sort();
}

function offsets(text) {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') starts.push(i + 1);
  return (p) => starts[p.line] + p.character;
}

test('renames in rich keep the check results', { skip: !fs.existsSync(rich) && 'python3-rich is not installed' }, async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-rich-rename-'));
  try {
    fs.cpSync(rich, path.join(root, 'rich'), { recursive: true, filter: (p) => !p.includes('__pycache__') });
    fs.writeFileSync(path.join(root, 'torvane.toml'), '');
    const before = problems(root);
    assert.ok(before.length > 0, 'the copy is checked');

    const project = { root, uri: (rel) => pathToFileURL(path.join(root, rel)).href };
    const server = await startServer(project);
    const texts = new Map();
    const read = (file) => {
      if (!texts.has(file)) texts.set(file, fs.readFileSync(file, 'utf8'));
      return texts.get(file);
    };
    // Every edit, computed on the original texts: the renamed names are distinct, so no two
    // edits touch the same characters.
    const edits = new Map();
    try {
      for (const [rel, lineStart, name, newName] of renames) {
        const text = read(path.join(root, rel));
        const lineOffset = text.indexOf(`\n${lineStart}`) + 1;
        assert.ok(lineOffset > 0, `${lineStart} in ${rel}`);
        const line = text.slice(0, lineOffset).split('\n').length - 1;
        const character = lineStart.indexOf(name);
        await server.open(rel, text);
        const params = { textDocument: { uri: project.uri(rel) }, position: { line, character } };
        // The project is indexed in the background: wait until the other modules are seen.
        let edit;
        const deadline = Date.now() + 120000;
        for (;;) {
          edit = await server.request('textDocument/rename', { ...params, newName });
          if (Object.keys(edit.changes).length > 1 || Date.now() > deadline) break;
          await new Promise((r) => setTimeout(r, 500));
        }
        assert.ok(Object.keys(edit.changes).length > 1, `${name} renamed in more than one file`);
        for (const [uri, list] of Object.entries(edit.changes)) {
          const file = fileURLToPath(uri);
          assert.ok(file.startsWith(root), `${uri} inside the project`);
          const offset = offsets(read(file));
          for (const e of list) {
            const [s, t] = [offset(e.range.start), offset(e.range.end)];
            assert.equal(read(file).slice(s, t), name, `${name} at ${uri}:${e.range.start.line}`);
            assert.equal(e.newText, newName);
            if (!edits.has(file)) edits.set(file, []);
            edits.get(file).push([s, t, newName]);
          }
        }
      }
    } finally {
      assert.equal(await server.shutdown(), 0);
    }
    for (const [file, list] of edits) {
      let text = read(file);
      list.sort((a, b) => b[0] - a[0]);
      for (let i = 1; i < list.length; i++) assert.ok(list[i][1] <= list[i - 1][0], `no overlapping edits in ${file}`);
      for (const [s, t, newName] of list) text = text.slice(0, s) + newName + text.slice(t);
      fs.writeFileSync(file, text);
    }
    assert.deepEqual(problems(root), before);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
