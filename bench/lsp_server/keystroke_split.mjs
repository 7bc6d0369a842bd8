// Where a keystroke's time goes in `torvane lsp`, on a copy of Debian's Django: with
// `db/models/query.py` opened and the project indexed, `db/models/sql/query.py` is opened and
// typed in (a space put in and taken out at the end of a line of `Query.get_count`'s body, the
// edit latency.mjs times), and each keystroke's time until its diagnostics reach the client is
// set beside the split the server's debug log gives of the same validation: parse, bindings,
// the solve, the rest of the validation, the commit and the publication. The medians go to
// stdout; what the client saw beyond the validation, commit and publication is the reading,
// queueing and writing of the messages on both sides.
//
//   node bench/lsp_server/keystroke_split.mjs build/bin/torvane [keystrokes (default 80)] [django dir]
//
// The debug log costs a little itself, so the latencies here run slightly above latency.mjs's.
// The server's `--threads` is TORVANE_BENCH_THREADS when set; TORVANE_BENCH_LOG keeps the log.
// TORVANE_BENCH_KEYSTROKE=return types where each keystroke changes a method's inferred return
// type instead (the last letter of `return self.where` in `Query.has_filters` taken out and put
// back): what `db/models/query.py`, open beside it, reads of the module changes, so the open
// importer is solved again after the edited module; the row "edited document published" is
// when the edited document's own list went out.

import fs from 'node:fs';
import path from 'node:path';

import { startSession } from './session.mjs';

const torvane = path.resolve(process.argv[2] ?? 'build/bin/torvane');
const count = Number(process.argv[3] ?? 80);
const django = process.argv[4] ?? '/usr/lib/python3/dist-packages/django';
const { work, connection, published, file, uriOf, open, progressEnd, stop, logFile: logPath } = await startSession({
  torvane, django, prefix: 'torvane-keystroke-split-', env: { TORVANE_LOG: 'debug' },
  logPath: (dir) => process.env.TORVANE_BENCH_LOG ?? path.join(dir, 'server.log'),
});

// The steady state latency.mjs times its edits in: indexing done and the recheck after a save.
await open('db/models/query.py');
const indexed = progressEnd();
connection.sendNotification('textDocument/didSave', { textDocument: { uri: uriOf('db/models/query.py') } });
await indexed;
const target = 'db/models/sql/query.py';
await open(target);
await new Promise((r) => setTimeout(r, 500));

// Only the log written from here on describes the keystrokes.
const logStart = fs.statSync(logPath).size;
const lines = fs.readFileSync(file(target), 'utf8').split('\n');
const returnType = process.env.TORVANE_BENCH_KEYSTROKE === 'return';
// In-body: a space put in and taken out at the end of a docstring line. Return type: the last
// letter of `return self.where` taken out and put back.
const line = returnType
  ? lines.findIndex((l, i) => i > 0 && /^\s+def has_filters\(self\):$/.test(lines[i - 1]) && /^\s+return self\.where$/.test(l))
  : lines.findIndex((l) => /^\s+Perform a COUNT\(\) query using the current filter constraints\.$/.test(l)) + 1;
const indent = returnType ? lines[line].length - 1 : lines[line].length;
const seen = [];
for (let i = 0, version = 1; i < count; i++) {
  version += 1;
  const t0 = performance.now();
  const p = published(uriOf(target), version);
  const even = i % 2 === 0;
  const change = returnType
    ? { range: { start: { line, character: indent }, end: { line, character: even ? indent + 1 : indent } }, text: even ? '' : 'e' }
    : { range: { start: { line, character: indent }, end: { line, character: even ? indent : indent + 1 } }, text: even ? ' ' : '' };
  connection.sendNotification('textDocument/didChange', { textDocument: { uri: uriOf(target), version }, contentChanges: [change] });
  await p;
  seen.push(performance.now() - t0);
}
await stop();

// "Validation of N open file(s): validate V ms (K module(s) solved in S ms, earlier steps E ms:
// load L ms, parse P ms, exports X ms, bindings B ms), commit C ms, publish U ms, release R ms"
const split = /Validation of \d+ open file\(s\): validate ([\d.]+) ms \((\d+) module\(s\) solved in ([\d.]+) ms, earlier steps ([\d.]+) ms: load ([\d.]+) ms, parse ([\d.]+) ms, exports ([\d.]+) ms, bindings ([\d.]+) ms\), commit ([\d.]+) ms, publish ([\d.]+) ms/;
// "The edited document's diagnostics went out E ms after the edit's validation began"
const early = /The edited document's diagnostics went out ([\d.]+) ms after/;
const rows = [];
const edited = [];
const text = fs.readFileSync(logPath, 'utf8').slice(logStart);
for (const l of text.split('\n')) {
  const e = early.exec(l);
  if (e) edited.push(Number(e[1]));
  const m = split.exec(l);
  if (!m) continue;
  const [validate, modules, solve, earlier, load, parse, exports, bindings, commit, publish] = m.slice(1).map(Number);
  rows.push({ validate, modules, solve, parse, bindings, other: validate - solve - parse - bindings, load, exports, earlier, commit, publish });
}
if (!process.env.TORVANE_BENCH_LOG) fs.rmSync(work, { recursive: true, force: true });
else fs.rmSync(path.join(work, 'django'), { recursive: true, force: true });

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const ms = (v) => `${v.toFixed(1).padStart(6)} ms`;
console.log(`keystrokes in ${target}: ${seen.length} timed, ${rows.length} validations in the log (a keystroke overtaken by the next one is not validated)`);
console.log(`seen by the client   ${ms(median(seen))}`);
if (rows.length > 0) {
  const of = (key) => median(rows.map((r) => r[key]));
  console.log(`modules solved       ${String(of('modules')).padStart(6)}`);
  if (edited.length > 0) console.log(`edited document published ${ms(median(edited))}   (after the validation began, before the modules it makes solve again)`);
  console.log(`validation           ${ms(of('validate'))}`);
  console.log(`  parse              ${ms(of('parse'))}`);
  console.log(`  bindings           ${ms(of('bindings'))}`);
  console.log(`  solve              ${ms(of('solve'))}`);
  console.log(`  the rest           ${ms(of('other'))}   (loading, exports, the moved definitions, waits)`);
  console.log(`commit               ${ms(of('commit'))}`);
  console.log(`publication          ${ms(of('publish'))}`);
  console.log(`beyond these         ${ms(median(seen) - of('validate') - of('commit') - of('publish'))}   (messages read, queued and written, both sides)`);
}
