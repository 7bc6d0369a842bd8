// Where the memory of `torvane lsp` goes, on a copy of Debian's Django: jemalloc's own counters
// (allocated, active, metadata, resident, retained) and the process's RSS at four moments:
// the project indexed with one small file open; the 22 files latency.mjs opens (at the
// editor's level, every one of them analysed in full); the same after an edit of each; and the
// 21 closed again. With profiling (the default), a heap profile at each moment, broken down by
// allocating function with jeprof (the difference of the 22-open profile from the indexed one
// is what the open modules keep). `torvane check` on the same copy is measured beside it.
//
//   cc -O2 -shared -fPIC -o /tmp/jemalloc_probe.so bench/lsp_server/jemalloc_probe.c -ljemalloc -lpthread
//   node bench/lsp_server/memory.mjs build/bin/torvane /tmp/jemalloc_probe.so [django dir]
//
// TORVANE_BENCH_PROFILE=0 leaves profiling off (counters only; MALLOC_CONF then reaches the
// server as given, e.g. background_thread:true); TORVANE_BENCH_SETTLE_MS (default 500) is the
// idle time before each moment is measured. The profiles and the jeprof reports stay in the
// folder printed at the end.

import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { startSession } from './session.mjs';

const torvane = path.resolve(process.argv[2] ?? 'build/bin/torvane');
const probe = path.resolve(process.argv[3] ?? '/tmp/jemalloc_probe.so');
const django = process.argv[4] ?? '/usr/lib/python3/dist-packages/django';
const profile = process.env.TORVANE_BENCH_PROFILE !== '0';
const settle = Number(process.env.TORVANE_BENCH_SETTLE_MS ?? 500);

const files = [
  'db/models/query.py', 'utils/functional.py', 'utils/html.py', 'utils/text.py', 'utils/regex_helper.py',
  'db/models/sql/query.py', 'db/models/base.py', 'db/models/manager.py', 'db/models/expressions.py',
  'db/models/lookups.py', 'db/models/fields/__init__.py', 'db/models/fields/related.py',
  'db/models/sql/compiler.py', 'db/models/sql/where.py', 'db/models/deletion.py', 'db/models/aggregates.py',
  'db/models/options.py', 'forms/forms.py', 'forms/fields.py', 'forms/models.py', 'forms/widgets.py',
];
const first = '__init__.py';

// The server indexes on the first open (so that nothing is indexed in the background while
// it is measured) and runs as latency.mjs runs it.
const { work, child, connection, uriOf, file, published, open, stop } = await startSession({
  torvane, django, prefix: 'torvane-lsp-memory-',
  copyFilter: (p) => !p.includes('__pycache__') && (/\.pyi?$/.test(p) || fs.statSync(p).isDirectory()),
  lspArgs: ['--indexing-mode', 'lazy-blocking'],
  env: (dir) => ({
    LD_PRELOAD: probe,
    TORVANE_JEMALLOC_PROBE: path.join(dir, 'probe'),
    // Sampled every 128 KiB on average: cheap, and enough for a breakdown by megabytes.
    ...(profile ? { MALLOC_CONF: 'prof:true,prof_active:true,lg_prof_sample:17' } : {}),
  }),
});
const out = path.join(work, 'probe');
const rss = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'))[1]) * 1024;

// Asks the probe for a snapshot and waits for it.
const moments = [];
async function snapshot(label) {
  await new Promise((r) => setTimeout(r, settle));
  const resident = rss();
  fs.writeFileSync(`${out}.request`, label);
  while (fs.existsSync(`${out}.request`)) await new Promise((r) => setTimeout(r, 20));
  const stats = JSON.parse(fs.readFileSync(`${out}.${label}.stats`, 'utf8'));
  moments.push({ label, rss: resident, ...stats });
}

await open(first);
await snapshot('indexed');
for (const rel of files) await open(rel);
await snapshot('open22');
// An edit of each open file (a space typed at the end of the first line and taken back), so
// that what an edit replaces has been replaced once.
for (const rel of files) {
  const text = fs.readFileSync(file(rel), 'utf8');
  const end = text.indexOf('\n');
  const position = { line: 0, character: end };
  for (const [version, change] of [[2, { range: { start: position, end: position }, text: ' ' }],
    [3, { range: { start: position, end: { line: 0, character: end + 1 } }, text: '' }]]) {
    const p = published(uriOf(rel), version);
    connection.sendNotification('textDocument/didChange', { textDocument: { uri: uriOf(rel), version }, contentChanges: [change] });
    await p;
  }
}
await snapshot('edited22');
for (const rel of files) connection.sendNotification('textDocument/didClose', { textDocument: { uri: uriOf(rel) } });
await connection.sendRequest('textDocument/documentSymbol', { textDocument: { uri: uriOf(first) } });
await snapshot('closed');
await stop();

// `check` on the same copy, for comparison: its peak RSS.
const threads = process.env.TORVANE_BENCH_THREADS ? ['--threads', process.env.TORVANE_BENCH_THREADS] : [];
const time = spawnSync('/usr/bin/time', ['-v', torvane, ...threads, 'check'], { cwd: work, encoding: 'utf8', maxBuffer: 64 << 20 });
const checkPeak = Number(/Maximum resident set size \(kbytes\): (\d+)/.exec(time.stderr)?.[1] ?? 0) * 1024;
// The copy of Django is not needed by the reports kept in `work`.
fs.rmSync(path.join(work, 'django'), { recursive: true, force: true });

const mb = (v) => `${(v / 1048576).toFixed(1)}`.padStart(7);
console.log('moment      RSS  allocated  active  metadata  resident  retained   (MB)');
for (const m of moments)
  console.log(`${m.label.padEnd(9)}${mb(m.rss)}${mb(m.allocated)}   ${mb(m.active)} ${mb(m.metadata)}  ${mb(m.resident)}  ${mb(m.retained)}`);
console.log(`check, peak RSS ${mb(checkPeak)} MB`);
if (profile) {
  const reports = [
    ['open22', 'indexed'],
    ['indexed', null],
    ['edited22', 'open22'],
  ];
  for (const [label, base] of reports) {
    const args = ['--text', '--inuse_space', ...(base ? [`--base=${out}.${base}.heap`] : []), torvane, `${out}.${label}.heap`];
    const name = base ? `${label}-minus-${base}` : label;
    const cumulative = execFileSync('jeprof', ['--cum', ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 64 << 20 });
    fs.writeFileSync(`${out}.${name}.cum.txt`, cumulative);
    const flat = execFileSync('jeprof', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 64 << 20 });
    fs.writeFileSync(`${out}.${name}.txt`, flat);
    console.log(`\n${name}: allocating functions (flat), top 15\n${flat.split('\n').slice(0, 16).join('\n')}`);
  }
}
console.log(`\nprofiles and reports: ${work}`);
