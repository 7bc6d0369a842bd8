// Editing-session latency of `torvane lsp` on a copy of Debian's Django, through the reference
// LSP client: server start to the first diagnostics of an open file; a keystroke inside a
// function body to that module's new diagnostics, in a module and in one an open module
// imports; opening a module that an open module imports; an unsaved change to a module's
// exported signature to the diagnostics of its open dependent; a saved one likewise; the
// server's peak RSS. Then the editor rows: keystrokes in two more modules (2,533 and 488
// lines) and the publications each keystroke caused (messages and bytes), completion and hover right after an edit, the rename of a local, the references of a widely
// used name asked twice, and the resident memory with 22 files open. Extra arguments after the
// Django directory go to `torvane lsp` (e.g. --indexing-mode none).
//
//   node bench/lsp_server/latency.mjs build/bin/torvane [/usr/lib/python3/dist-packages/django [lsp options]]
//
// Goals (8 cores): first diagnostics < 2 s; in-body edit < 50 ms median, < 100 ms p95;
// exported change < 300 ms, saved or not; peak RSS < 400 MB; keystroke 25 ms median, 50 ms
// p95; completion 10 / 30 ms; rename of a local 30 ms; references 1 s, asked again 0.1 s; RSS
// with 22 files open 350 MB. The server's `--threads` can be given with
// TORVANE_BENCH_THREADS (e.g. 8).

import fs from 'node:fs';
import path from 'node:path';

import { startSession } from './session.mjs';

const torvane = path.resolve(process.argv[2] ?? 'build/bin/torvane');
const django = process.argv[3] ?? '/usr/lib/python3/dist-packages/django';
// The number of diagnostics last published for each URI.
const lastCount = new Map();
// Every publication so far and its bytes as JSON, for the traffic of a keystroke.
const traffic = { messages: 0, bytes: 0 };
// The server's log goes to $TORVANE_BENCH_LOG when set.
const { work, child, connection, started, waiters, published, file, uriOf, open, progressEnd, stop } = await startSession({
  torvane, django, prefix: 'torvane-lsp-bench-', lspArgs: process.argv.slice(4),
  logPath: () => process.env.TORVANE_BENCH_LOG,
  onPublish: (p) => {
    traffic.messages += 1;
    traffic.bytes += Buffer.byteLength(JSON.stringify(p));
    lastCount.set(p.uri, p.diagnostics.length);
  },
});

// VmHWM is the high-water mark, so sampling from here on still sees the peak of start-up.
let peak = 0;
const sampler = setInterval(() => {
  try {
    const m = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'));
    if (m) peak = Math.max(peak, Number(m[1]));
  } catch {}
}, 50);

// First diagnostics of an open file.
await open('db/models/query.py');
const first = performance.now() - started;

// The project is indexed in the background after the first open; a save queues a recheck
// behind that indexing, so its progress end marks the steady state the edits are timed in.
const indexed = progressEnd();
const settleStart = performance.now();
connection.sendNotification('textDocument/didSave', { textDocument: { uri: uriOf('db/models/query.py') } });
await indexed;
const settled = performance.now() - settleStart;

// Keystrokes inside a function body: type and delete a space at the end of the line after
// the one `after` matches (the code means the same either way); the sorted times until the
// module's new diagnostics. The publications of every open document they caused, per
// keystroke, go to `perKeystroke` under the module's name (counted until the server is quiet).
const versions = new Map();
const perKeystroke = new Map();
const quiet = async () => {
  for (let seen = -1; seen !== traffic.messages;) {
    seen = traffic.messages;
    await new Promise((r) => setTimeout(r, 300));
  }
};
const keystrokes = async (target, after) => {
  await quiet();
  const before = { ...traffic };
  const lines = fs.readFileSync(file(target), 'utf8').split('\n');
  const line = lines.findIndex((l) => after.test(l)) + 1;
  const indent = lines[line].length;
  const samples = [];
  let version = versions.get(target) ?? 1;
  for (let i = 0; i < 40; i++) {
    version += 1;
    const t0 = performance.now();
    const p = published(uriOf(target), version);
    const text = i % 2 === 0 ? ' ' : '';
    const end = i % 2 === 0 ? indent : indent + 1;
    connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: uriOf(target), version },
      contentChanges: [{ range: { start: { line, character: indent }, end: { line, character: end } }, text }],
    });
    await p;
    samples.push(performance.now() - t0);
  }
  versions.set(target, version);
  await quiet();
  perKeystroke.set(target, {
    open: lastCount.size,
    messages: (traffic.messages - before.messages) / 40,
    bytes: (traffic.bytes - before.bytes) / 40,
  });
  return samples.sort((a, b) => a - b);
};
// Overtyping one character inside a function body: the first letter of the line `at` matches
// changes case and back (an edit that keeps the text's length and its lines); the sorted times
// until the module's new diagnostics.
const overtypes = async (target, at) => {
  const lines = fs.readFileSync(file(target), 'utf8').split('\n');
  const line = lines.findIndex((l) => at.test(l));
  const column = lines[line].search(/\S/);
  const letter = lines[line][column];
  const swapped = letter === letter.toUpperCase() ? letter.toLowerCase() : letter.toUpperCase();
  const samples = [];
  let version = versions.get(target) ?? 1;
  for (let i = 0; i < 40; i++) {
    version += 1;
    const t0 = performance.now();
    const p = published(uriOf(target), version);
    connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: uriOf(target), version },
      contentChanges: [{ range: { start: { line, character: column }, end: { line, character: column + 1 } },
        text: i % 2 === 0 ? swapped : letter }],
    });
    await p;
    samples.push(performance.now() - t0);
  }
  versions.set(target, version);
  return samples.sort((a, b) => a - b);
};
const median = (sorted) => sorted[Math.floor(sorted.length / 2)];
const p95 = (sorted) => sorted[Math.floor(sorted.length * 0.95)];
// `QuerySet.count`'s body.
const body = await keystrokes('db/models/query.py', /^\s+def count\(self\)/);

// `utils/functional.py`, which the open `db/models/query.py` imports: opened (its importers
// now read its buffer), keystrokes in `partition`'s body, then `partition` gains a required
// parameter without a save, until `query.py`'s diagnostics show the missing argument; five
// times (each undone), the median reported. A change that never shows counts as not seen.
const functional = 'utils/functional.py';
const openStart = performance.now();
await open(functional);
const opened = performance.now() - openStart;
const importedBody = await keystrokes(functional, /^def partition\(predicate, values\):/);
const queryUri = uriOf('db/models/query.py');
const queryBefore = lastCount.get(queryUri);
const untilCount = (uri, accept, timeout) =>
  new Promise((resolve) => {
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(w), 1);
      resolve(false);
    }, timeout);
    const w = {
      uri,
      resolve: (p) => {
        if (accept(p.diagnostics.length)) {
          clearTimeout(timer);
          resolve(true);
        } else {
          waiters.push(w);
        }
      },
    };
    waiters.push(w);
  });
const functionalText = fs.readFileSync(file(functional), 'utf8');
const partitionLine = functionalText.split('\n').findIndex((l) => l.startsWith('def partition('));
const grow = { start: { line: partitionLine, character: 31 }, end: { line: partitionLine, character: 31 } };
const shrink = { start: { line: partitionLine, character: 31 }, end: { line: partitionLine, character: 38 } };
const unsavedSamples = [];
for (let i = 0; i < 5; i++) {
  for (const [range, text, accept] of [
    [grow, ', extra', (n) => n > queryBefore],
    [shrink, '', (n) => n === queryBefore],
  ]) {
    const t0 = performance.now();
    const seen = untilCount(queryUri, accept, 5000);
    versions.set(functional, versions.get(functional) + 1);
    connection.sendNotification('textDocument/didChange', {
      textDocument: { uri: uriOf(functional), version: versions.get(functional) },
      contentChanges: [{ range, text }],
    });
    const ok = await seen;
    if (text !== '') unsavedSamples.push(ok ? performance.now() - t0 : Infinity);
  }
}
unsavedSamples.sort((a, b) => a - b);

// A saved exported signature change with open dependents: `django/utils/regex_helper.py`'s
// `_lazy_re_compile` gains a leading parameter, so the calls in `utils/html.py` and
// `utils/text.py`, which import it, lose an argument: the change, then the save that writes
// it, and the recheck after the save. Timed from the change until both publish more errors;
// five times (each undone and saved again), the median reported.
const countOf = async (rel) => (await open(rel)).diagnostics.length;
const before = { html: await countOf('utils/html.py'), text: await countOf('utils/text.py') };
const helper = 'utils/regex_helper.py';
await open(helper);
const original = fs.readFileSync(file(helper), 'utf8');
const helperLines = original.split('\n');
const sigLine = helperLines.findIndex((l) => l.startsWith('def _lazy_re_compile('));
helperLines[sigLine] = helperLines[sigLine].slice(0, 21) + 'extra: int, ' + helperLines[sigLine].slice(21);
const changed = helperLines.join('\n');
const waitFor = (rel, accept) =>
  new Promise((resolve) => {
    const w = { uri: uriOf(rel), resolve: (p) => (accept(p.diagnostics.length) ? resolve(p) : waiters.push(w)) };
    waiters.push(w);
  });
let helperVersion = 1;
const changeAndSave = (range, text, contents) => {
  helperVersion += 1;
  connection.sendNotification('textDocument/didChange', {
    textDocument: { uri: uriOf(helper), version: helperVersion },
    contentChanges: [{ range, text }],
  });
  fs.writeFileSync(file(helper), contents);
  connection.sendNotification('textDocument/didSave', { textDocument: { uri: uriOf(helper) } });
};
const insertAt = { start: { line: sigLine, character: 21 }, end: { line: sigLine, character: 21 } };
const removeAt = { start: { line: sigLine, character: 21 }, end: { line: sigLine, character: 33 } };
const exportedSamples = [];
for (let i = 0; i < 5; i++) {
  const t0 = performance.now();
  const grown = [waitFor('utils/html.py', (n) => n > before.html), waitFor('utils/text.py', (n) => n > before.text)];
  changeAndSave(insertAt, 'extra: int, ', changed);
  await Promise.all(grown);
  exportedSamples.push(performance.now() - t0);
  const back = [waitFor('utils/html.py', (n) => n === before.html), waitFor('utils/text.py', (n) => n === before.text)];
  changeAndSave(removeAt, '', original);
  await Promise.all(back);
}
exportedSamples.sort((a, b) => a - b);
const exported = exportedSamples[Math.floor(exportedSamples.length / 2)];

// The editor rows: keystrokes in two more modules of different sizes, completion right after
// an edit, the rename of a local, the references of a widely used name twice, and the
// server's resident memory once 22 files are open.
const sqlQuery = 'db/models/sql/query.py';
await open(sqlQuery);
const sqlBody = await keystrokes(sqlQuery, /^\s+Perform a COUNT\(\) query using the current filter constraints\.$/);
const textBody = await keystrokes('utils/text.py', /^def capfirst\(x\):$/);
// The same modules, overtyping a letter of a docstring line inside the body.
const bodyOvertype = await overtypes('db/models/query.py', /^\s+Perform a SELECT COUNT\(\) and return the number of records as an$/);
const sqlOvertype = await overtypes(sqlQuery, /^\s+Perform a COUNT\(\) query using the current filter constraints\.$/);

// Completion at 60 attribute accesses of `db/models/query.py` (`self.` followed by a name),
// each right after a keystroke in `count`'s body: the time from the request to its answer.
const queryText = fs.readFileSync(file('db/models/query.py'), 'utf8').split('\n');
const accesses = [];
for (let l = 0; l < queryText.length && accesses.length < 60; l += 5) {
  const at = queryText[l].indexOf('self.');
  if (at >= 0 && /^\s/.test(queryText[l]) && /\w/.test(queryText[l][at + 5] ?? '')) accesses.push({ line: l, character: at + 5 });
}
const countLine = queryText.findIndex((l) => /^\s+def count\(self\)/.test(l)) + 1;
const countIndent = queryText[countLine].length;
const completionSamples = [];
let queryVersion = versions.get('db/models/query.py');
// Edit `i` of a toggle in `count`'s body: a space put in on even edits, taken out on odd ones.
const toggleInCount = (i) => {
  queryVersion += 1;
  const even = i % 2 === 0;
  connection.sendNotification('textDocument/didChange', {
    textDocument: { uri: queryUri, version: queryVersion },
    contentChanges: [{
      range: { start: { line: countLine, character: countIndent }, end: { line: countLine, character: even ? countIndent : countIndent + 1 } },
      text: even ? ' ' : '',
    }],
  });
};
for (let i = 0; i < accesses.length; i++) {
  toggleInCount(i);
  const t0 = performance.now();
  await connection.sendRequest('textDocument/completion', { textDocument: { uri: queryUri }, position: accesses[i] });
  completionSamples.push(performance.now() - t0);
}
completionSamples.sort((a, b) => a - b);
// Hover right after an edit, on the name after each of the same accesses.
const hoverSamples = [];
for (let i = 0; i < accesses.length; i++) {
  toggleInCount(i);
  const t0 = performance.now();
  await connection.sendRequest('textDocument/hover', { textDocument: { uri: queryUri }, position: { line: accesses[i].line, character: accesses[i].character + 1 } });
  hoverSamples.push(performance.now() - t0);
}
versions.set('db/models/query.py', queryVersion);
hoverSamples.sort((a, b) => a - b);

// Rename of `clone`, a local of `QuerySet.get`, five times (the edit is never applied).
const cloneLine = queryText.findIndex((l) => /^\s+clone = self\._chain\(\) if self\.query\.combinator/.test(l));
const clonePosition = { line: cloneLine, character: queryText[cloneLine].indexOf('clone') };
const renameSamples = [];
for (let i = 0; i < 5; i++) {
  const t0 = performance.now();
  const edit = await connection.sendRequest('textDocument/rename', {
    textDocument: { uri: queryUri }, position: clonePosition, newName: 'copy',
  });
  renameSamples.push(performance.now() - t0);
  if (!edit?.changes?.[queryUri]?.length) throw new Error('the rename of a local found nothing');
}
renameSamples.sort((a, b) => a - b);

// References of `cached_property`, which most of the project imports: the first search, then
// the same search again with nothing changed.
const functionalLines = functionalText.split('\n');
const cachedLine = functionalLines.findIndex((l) => l.startsWith('class cached_property'));
const referencesOf = async () => {
  const t0 = performance.now();
  const found = await connection.sendRequest('textDocument/references', {
    textDocument: { uri: uriOf(functional) }, position: { line: cachedLine, character: 6 },
    context: { includeDeclaration: true },
  });
  return { ms: performance.now() - t0, count: found?.length ?? 0 };
};
const referencesFirst = await referencesOf();
const referencesSecond = await referencesOf();

// Resident memory with 22 files open: more modules of the models and forms packages opened
// until 22 are, each to its first diagnostics.
const opened22 = new Set(['db/models/query.py', functional, 'utils/html.py', 'utils/text.py', helper, sqlQuery]);
const moreFiles = [
  'db/models/base.py', 'db/models/manager.py', 'db/models/expressions.py', 'db/models/lookups.py',
  'db/models/fields/__init__.py', 'db/models/fields/related.py', 'db/models/sql/compiler.py',
  'db/models/sql/where.py', 'db/models/deletion.py', 'db/models/aggregates.py', 'db/models/options.py',
  'forms/forms.py', 'forms/fields.py', 'forms/models.py', 'forms/widgets.py', 'utils/datastructures.py',
];
for (const rel of moreFiles) {
  if (opened22.size >= 22) break;
  if (opened22.has(rel)) continue;
  opened22.add(rel);
  await open(rel);
}
let rss22 = 0;
try {
  rss22 = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]);
} catch {}

await stop();
clearInterval(sampler);
fs.rmSync(work, { recursive: true, force: true });
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`first diagnostics      ${ms(first)}   (goal < 2000 ms)`);
console.log(`indexing, then recheck ${ms(settled)}`);
console.log(`in-body edit median    ${ms(median(body))}   (goal < 50 ms)`);
console.log(`in-body edit p95       ${ms(p95(body))}   (goal < 100 ms)`);
console.log(`open of an import      ${ms(opened)}`);
console.log(`imported in-body edit  ${ms(median(importedBody))} median, ${ms(p95(importedBody))} p95`);
const shown = (v) => (Number.isFinite(v) ? v.toFixed(0) : 'not seen');
console.log(`exported change        ${Number.isFinite(median(unsavedSamples)) ? ms(median(unsavedSamples)) : 'not seen'}   (goal < 300 ms; median of ${unsavedSamples.map(shown).join(', ')})`);
console.log(`exported change, saved ${ms(exported)}   (goal < 300 ms; median of ${exportedSamples.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`peak RSS               ${(peak / 1024).toFixed(0)} MB   (goal < 400 MB)`);
const pair = (sorted) => `${ms(median(sorted))} / ${ms(p95(sorted))}`;
console.log(`keystroke p50 / p95: db/models/query.py ${pair(body)}, db/models/sql/query.py ${pair(sqlBody)}, utils/text.py ${pair(textBody)}   (goal 25 / 50 ms; text.py keep)`);
console.log(`publications per keystroke: ${[...perKeystroke].map(([rel, t]) => `${rel} ${t.messages.toFixed(1)} messages, ${t.bytes.toFixed(0)} bytes (${t.open} open)`).join('; ')}`);
console.log(`overtype p50 / p95: db/models/query.py ${pair(bodyOvertype)}, db/models/sql/query.py ${pair(sqlOvertype)}   (goal 25 / 50 ms)`);
console.log(`completion after edit  ${pair(completionSamples)} p50 / p95 over ${completionSamples.length}   (goal 10 / 30 ms)`);
console.log(`hover after edit       ${pair(hoverSamples)} p50 / p95 over ${hoverSamples.length}`);
console.log(`rename of a local      ${ms(median(renameSamples))} median of ${renameSamples.map((v) => v.toFixed(0)).join(', ')}   (goal 30 ms)`);
console.log(`references first/second ${ms(referencesFirst.ms)} / ${ms(referencesSecond.ms)} (${referencesFirst.count} / ${referencesSecond.count} found)   (goal 1000 / 100 ms)`);
console.log(`RSS, ${opened22.size} files open    ${(rss22 / 1024).toFixed(0)} MB, peak ${(peak / 1024).toFixed(0)} MB   (goal 350 MB)`);
