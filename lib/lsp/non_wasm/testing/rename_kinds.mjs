// Renames of every kind of symbol on real code: keyword arguments of calls, methods, attributes
// set through `self`, classes and module-level names imported across files, sampled evenly
// over copies of Debian's rich, Django and click (symbol_samples.py lists them), are renamed
// through `torvane lsp` one at a time, each on the unchanged project. Every edit must replace
// the old name, the name under the cursor among them (never another symbol); the edits are
// applied to a copy, every changed file must still compile, and `torvane check` must report
// exactly what it reports on the original (the new name read as the old one in messages). A
// rename may be refused only with a reason the server gives for a rename that cannot be done
// whole (a keyword that goes to `**kwargs`, a method family reaching into a stub, names the
// checker compares, a symbol of an installed package or a stub); a keyword whose callee is not
// known, or code the checker finds unreachable, may answer nothing (no definition is found
// there either). TORVANE_RENAME_KINDS=full takes many more places.

import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

import { applyEdits, startServer } from './harness.mjs';
import { check, copyPackage, copyPool, opener, waitForPackage } from './real_code.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const full = process.env.TORVANE_RENAME_KINDS === 'full';
const run = promisify(execFile);
const site = '/usr/lib/python3/dist-packages';
const packages = [
  // (installed package, places of each kind in CI, in the full run, a module and a name used
  // across the package: its references tell when the server has seen every module)
  { dir: `${site}/rich`, ci: 3, full: 40, probe: ['rich/segment.py', 'class Segment'] },
  { dir: `${site}/django`, ci: 1, full: 40, probe: ['django/utils/functional.py', 'class cached_property'] },
  { dir: `${site}/click`, ci: 2, full: 40, probe: ['click/core.py', 'class Context'] },
];
// The reasons a rename may be refused for.
const refusals =
  /goes to `\*\*kwargs`|overrides|overridden|inherits|protocol|overloads|positional-only|TypedDict|unrelated|outside its family|also reads|left behind|rename its file|Third-party symbols cannot be renamed/;
const workers = 4;

// Whether every file compiles as Python (syntax only).
async function compiles(files) {
  const script = 'import sys\nfor f in sys.argv[1:]:\n    compile(open(f, encoding="utf-8").read(), f, "exec")\n';
  return run('python3', ['-c', script, ...files]).then(
    () => null,
    (e) => e.stderr.trim().split('\n').slice(-1)[0],
  );
}

async function renameAll(pkg) {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-rename-kinds-'));
  const root = path.join(base, 'project');
  const copies = [...Array(workers).keys()].map((i) => path.join(base, `check${i}`));
  try {
    for (const r of [root, ...copies]) copyPackage(pkg.dir, r);
    const rootName = path.basename(pkg.dir);
    const picked = JSON.parse(
      spawnSync('python3', [path.join(here, 'symbol_samples.py'), path.join(root, rootName), String(full ? pkg.full : pkg.ci)], {
        encoding: 'utf8',
        maxBuffer: 64 << 20,
      }).stdout,
    );
    const kinds = new Set(picked.map((p) => p.kind));
    assert.ok(kinds.size === 5, `places of every kind listed (${[...kinds]})`);
    const before = await check(root);
    assert.ok(before.length > 0, 'the copy is checked');

    const project = { root, uri: (rel) => pathToFileURL(path.join(root, rel)).href };
    const server = await startServer(project);
    const tally = {};
    for (const kind of kinds) tally[kind] = { renamed: 0, refused: 0, unresolved: 0, edits: 0 };
    const failures = [];
    const reasons = new Map();
    try {
      const open = opener(server, root);
      await waitForPackage(server, project, root, open, pkg.probe);
      const pool = copyPool(copies);
      let counter = 0;
      for (const place of picked) {
        const rel = path.join(rootName, place.file);
        await open(rel);
        const newName = `${place.name}_rk${counter++}`;
        const where = `${rel}:${place.line + 1}:${place.character + 1} ${place.kind} ${place.name}`;
        const params = { textDocument: { uri: project.uri(rel) }, position: { line: place.line, character: place.character }, newName };
        const count = tally[place.kind];
        let edit;
        try {
          edit = await server.search('textDocument/rename', params, 20);
        } catch (e) {
          if (e.code === -32600 && refusals.test(e.message)) {
            count.refused++;
            const why = e.message.replace(/`[^`]*`/g, '`…`').replace(/ at \S+:\d+/g, '');
            reasons.set(why, (reasons.get(why) ?? 0) + 1);
            continue;
          }
          failures.push(`${where}: ${e.message}`);
          continue;
        }
        if (!edit || !edit.changes || !Object.keys(edit.changes).length) {
          // Nothing is defined there for the checker (a keyword of a call whose callee it does
          // not know, code it finds unreachable): a rename names nothing either.
          const definition = await server.search('textDocument/definition', params);
          if (!definition || (Array.isArray(definition) && definition.length === 0)) count.unresolved++;
          else failures.push(`${where}: no edit, though the definition is found`);
          continue;
        }
        const changed = new Map();
        let ok = true;
        let atCursor = false;
        for (const [uri, list] of Object.entries(edit.changes)) {
          const file = fileURLToPath(uri);
          const relFile = path.relative(root, file);
          const text = fs.readFileSync(file, 'utf8');
          const starts = [0];
          for (let i = 0; i < text.length; i++) if (text[i] === '\n') starts.push(i + 1);
          for (const e of list) {
            const [s, t] = [e.range.start, e.range.end].map((p) => starts[p.line] + p.character);
            if (text.slice(s, t) !== place.name || e.newText !== newName) ok = false;
            atCursor ||= relFile === rel && e.range.start.line === place.line && e.range.start.character === place.character;
          }
          changed.set(relFile, [text, applyEdits(text, list)]);
          count.edits += list.length;
        }
        if (!ok) {
          failures.push(`${where}: an edit replaces something other than \`${place.name}\``);
          continue;
        }
        if (!atCursor) {
          failures.push(`${where}: the name under the cursor is not renamed (another symbol is)`);
          continue;
        }
        count.renamed++;
        await pool.run(async (copy) => {
          for (const [relFile, [, after]] of changed) fs.writeFileSync(path.join(copy, relFile), after);
          const broken = await compiles([...changed.keys()].map((f) => path.join(copy, f)));
          const after = broken ? [] : await check(copy, [place.name, newName]);
          for (const [relFile, [text]] of changed) fs.writeFileSync(path.join(copy, relFile), text);
          if (broken) {
            failures.push(`${where} -> ${newName}: does not compile: ${broken}`);
            return;
          }
          const gained = after.filter((p) => !before.includes(p));
          const lost = before.filter((p) => !after.includes(p));
          if (gained.length || lost.length) {
            failures.push(`${where} -> ${newName}: new ${JSON.stringify(gained.slice(0, 3))}, gone ${JSON.stringify(lost.slice(0, 3))}`);
          }
        });
      }
      await pool.drain();
    } finally {
      assert.equal(await server.shutdown(), 0);
    }
    for (const [kind, c] of Object.entries(tally)) {
      console.log(`${rootName} ${kind}: ${c.renamed} renamed (${c.edits} edits), ${c.refused} refused, ${c.unresolved} unresolved`);
    }
    for (const [why, n] of [...reasons].sort((a, b) => b[1] - a[1])) console.log(`${rootName} refused ${n}: ${why}`);
    assert.deepEqual(failures, []);
    const renamed = Object.values(tally).reduce((n, c) => n + c.renamed, 0);
    const refused = Object.values(tally).reduce((n, c) => n + c.refused, 0);
    assert.ok(renamed > refused, 'most renames are carried out');
  } finally {
    fs.rmSync(base, { recursive: true, force: true });
  }
}

for (const pkg of packages) {
  test(`renames of every kind of symbol of ${path.basename(pkg.dir)} keep the check results`, { skip: !fs.existsSync(pkg.dir) && `${pkg.dir} is not installed`, timeout: full ? 4 * 3600000 : 600000 }, () =>
    renameAll(pkg));
}
