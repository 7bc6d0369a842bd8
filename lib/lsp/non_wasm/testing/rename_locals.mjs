// Renames of local variables on real code: every local (parameters included) of functions
// spread over copies of Debian's rich and Django is renamed through `torvane lsp`, one rename
// at a time, each on the unchanged project; the edits are applied to a copy of the project and
// `torvane check` must report exactly what it reports on the original (the new name read as
// the old one in messages). A rename may be refused only for a parameter whose name the
// checker compares (with the methods it overrides, that override it or that a class inherits
// beside it, with a protocol's, with its overloads', and the positional-only `__` spelling).
// TORVANE_RENAME_LOCALS=full takes many more functions.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { applyEdits, startServer } from './harness.mjs';
import { check, copyPackage, copyPool, opener, waitForPackage } from './real_code.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const full = process.env.TORVANE_RENAME_LOCALS === 'full';
const packages = [
  // (installed package, functions in CI, functions in the full run, a module and a name used
  // across the package: its references tell when the server has seen every module)
  { dir: '/usr/lib/python3/dist-packages/rich', ci: 24, full: 120, probe: ['rich/segment.py', 'class Segment'] },
  { dir: '/usr/lib/python3/dist-packages/django', ci: 6, full: 300, probe: ['django/utils/functional.py', 'class cached_property'] },
];
// Checks run side by side, each in a copy of its own.
const workers = 4;

async function renameAll(pkg) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-rename-locals-'));
  const root = path.join(base, 'project');
  const copies = [...Array(workers).keys()].map((i) => path.join(base, `check${i}`));
  try {
    for (const r of [root, ...copies]) copyPackage(pkg.dir, r);
    const rootName = path.basename(pkg.dir);
    const picked = JSON.parse(
      spawnSync('python3', [path.join(here, 'function_locals.py'), path.join(root, rootName), String(full ? pkg.full : pkg.ci)], {
        encoding: 'utf8',
        maxBuffer: 64 << 20,
      }).stdout,
    );
    assert.ok(picked.length > 0, 'functions listed');
    const before = await check(root);
    assert.ok(before.length > 0, 'the copy is checked');

    const project = { root, uri: (rel) => pathToFileURL(path.join(root, rel)).href };
    const server = await startServer(project);
    const tally = { renamed: 0, refused: 0, edits: 0, ms: 0 };
    const failures = [];
    try {
      // The project is indexed in the background: renames of parameters reach into every
      // module that imports theirs, so wait until the server sees the whole package.
      const open = opener(server, root);
      await waitForPackage(server, project, root, open, pkg.probe);
      const pool = copyPool(copies);

      let counter = 0;
      for (const fn of picked) {
        const rel = path.join(rootName, fn.file);
        const original = fs.readFileSync(path.join(root, rel), 'utf8');
        await open(rel);
        for (const local of fn.locals) {
          const newName = `${local.name}_rn${counter++}`;
          const where = `${rel}:${local.line + 1} ${local.name} in ${fn.function}`;
          const params = { textDocument: { uri: project.uri(rel) }, position: { line: local.line, character: local.character }, newName };
          let edit;
          const asked = Date.now();
          try {
            edit = await server.search('textDocument/rename', params, 20);
            tally.ms += Date.now() - asked;
          } catch (e) {
            // The names the checker compares: overrides, inheritance, protocols, overloads,
            // the positional-only spelling.
            if (e.code === -32600 && /overrides or is overridden|inherits|protocol|overloads|positional-only/.test(e.message)) {
              tally.refused++;
              continue;
            }
            failures.push(`${where}: ${e.message}`);
            continue;
          }
          if (!edit || !edit.changes || !Object.keys(edit.changes).length) {
            failures.push(`${where}: no edit`);
            continue;
          }
          // Every edit replaces exactly one occurrence of the old name.
          const changed = new Map();
          let ok = true;
          for (const [uri, list] of Object.entries(edit.changes)) {
            const file = fileURLToPath(uri);
            const relFile = path.relative(root, file);
            const text = relFile === rel ? original : fs.readFileSync(file, 'utf8');
            const starts = [0];
            for (let i = 0; i < text.length; i++) if (text[i] === '\n') starts.push(i + 1);
            for (const e of list) {
              const [s, t] = [e.range.start, e.range.end].map((p) => starts[p.line] + p.character);
              if (text.slice(s, t) !== local.name || e.newText !== newName) ok = false;
            }
            changed.set(relFile, [text, applyEdits(text, list)]);
            tally.edits += list.length;
          }
          if (!ok) {
            failures.push(`${where}: an edit replaces something other than \`${local.name}\``);
            continue;
          }
          tally.renamed++;
          await pool.run(async (copy) => {
            for (const [relFile, [, after]] of changed) fs.writeFileSync(path.join(copy, relFile), after);
            const after = await check(copy, [local.name, newName]);
            for (const [relFile, [text]] of changed) fs.writeFileSync(path.join(copy, relFile), text);
            const gained = after.filter((p) => !before.includes(p));
            const lost = before.filter((p) => !after.includes(p));
            if (gained.length || lost.length) {
              failures.push(`${where} -> ${newName}: new ${JSON.stringify(gained.slice(0, 3))}, gone ${JSON.stringify(lost.slice(0, 3))}`);
            }
          });
        }
      }
      await pool.drain();
    } finally {
      assert.equal(await server.shutdown(), 0);
    }
    console.log(
      `${rootName}: ${picked.length} functions, ${tally.renamed} locals renamed (${tally.edits} edits, ` +
        `${Math.round(tally.ms / Math.max(1, tally.renamed))} ms a rename), ${tally.refused} refused`,
    );
    assert.deepEqual(failures, []);
    assert.ok(tally.renamed > tally.refused, 'most renames are carried out');
  } finally {
    fs.rmSync(base, { recursive: true, force: true });
  }
}

for (const pkg of packages) {
  test(`renames of the locals of ${path.basename(pkg.dir)} keep the check results`, { skip: !fs.existsSync(pkg.dir) && `${pkg.dir} is not installed`, timeout: full ? 4 * 3600000 : 600000 }, () =>
    renameAll(pkg));
}
