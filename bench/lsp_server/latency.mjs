// Editing-session latency of `torvane lsp` on a copy of Debian's Django, through the reference
// LSP client: server start to the first diagnostics of an open file; a keystroke inside a
// function body to that module's new diagnostics; a change to a module's exported signature to
// the diagnostics of its open dependents; the server's peak RSS.
//
//   node bench/lsp_server/latency.mjs build/bin/torvane [/usr/lib/python3/dist-packages/django]
//
// Goals (8 cores): first diagnostics < 2 s; in-body edit < 50 ms median, < 100 ms p95;
// exported change < 300 ms; peak RSS < 400 MB.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../lib/lsp/conformance/package.json'));
const { createProtocolConnection, StreamMessageReader, StreamMessageWriter } =
  require('vscode-languageserver-protocol/node');

const torvane = path.resolve(process.argv[2] ?? 'build/bin/torvane');
const django = process.argv[3] ?? '/usr/lib/python3/dist-packages/django';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-lsp-bench-'));
fs.cpSync(django, path.join(work, 'django'), { recursive: true });
fs.writeFileSync(path.join(work, 'torvane.toml'), '');

const rootUri = pathToFileURL(work).href;
const started = performance.now();
const child = spawn(torvane, ['lsp'], { cwd: work, stdio: ['pipe', 'pipe', 'ignore'] });
const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
const waiters = [];
connection.onNotification('textDocument/publishDiagnostics', (p) => {
  for (const w of [...waiters]) if (w.uri === p.uri && (w.version === undefined || p.version === w.version)) {
    waiters.splice(waiters.indexOf(w), 1);
    w.resolve(p);
  }
});
connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
connection.onRequest('client/registerCapability', () => null);
connection.listen();
const published = (uri, version) => new Promise((resolve) => waiters.push({ uri, version, resolve }));

let peak = 0;
const sampler = setInterval(() => {
  try {
    const m = /VmHWM:\s+(\d+)/.exec(fs.readFileSync(`/proc/${child.pid}/status`, 'utf8'));
    if (m) peak = Math.max(peak, Number(m[1]));
  } catch {}
}, 50);

await connection.sendRequest('initialize', {
  processId: null, rootUri, workspaceFolders: [{ uri: rootUri, name: 'django' }],
  capabilities: { workspace: { configuration: true, workspaceFolders: true } },
});
connection.sendNotification('initialized', {});

const file = (rel) => path.join(work, 'django', rel);
const uriOf = (rel) => pathToFileURL(file(rel)).href;
const open = (rel, version = 1) => {
  const uri = uriOf(rel);
  const p = published(uri);
  connection.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'python', version, text: fs.readFileSync(file(rel), 'utf8') },
  });
  return p;
};

// First diagnostics of an open file.
await open('db/models/query.py');
const first = performance.now() - started;

// Keystrokes inside a function body: insert and delete a space in `QuerySet.count`'s body.
const target = 'db/models/query.py';
const lines = fs.readFileSync(file(target), 'utf8').split('\n');
const line = lines.findIndex((l) => /^\s+def count\(self\)/.test(l)) + 1;
const indent = lines[line].match(/^\s*/)[0].length;
const samples = [];
let version = 1;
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
samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)];
const p95 = samples[Math.floor(samples.length * 0.95)];

// An exported signature change with open dependents: `django/utils/encoding.py`'s
// `force_str` gains a parameter; `utils/html.py` and `utils/text.py` import it.
await open('utils/html.py');
await open('utils/text.py');
const enc = 'utils/encoding.py';
await open(enc);
const encLines = fs.readFileSync(file(enc), 'utf8').split('\n');
const sigLine = encLines.findIndex((l) => l.startsWith('def force_str('));
const t0 = performance.now();
const dependents = [published(uriOf('utils/html.py')), published(uriOf('utils/text.py'))];
connection.sendNotification('textDocument/didChange', {
  textDocument: { uri: uriOf(enc), version: 2 },
  contentChanges: [{ range: { start: { line: sigLine, character: 14 }, end: { line: sigLine, character: 14 } }, text: 'extra: int, ' }],
});
await Promise.all(dependents);
const exported = performance.now() - t0;

await connection.sendRequest('shutdown');
connection.sendNotification('exit');
await new Promise((r) => child.on('exit', r));
clearInterval(sampler);
fs.rmSync(work, { recursive: true, force: true });
const ms = (v) => `${v.toFixed(1)} ms`;
console.log(`first diagnostics      ${ms(first)}   (goal < 2000 ms)`);
console.log(`in-body edit median    ${ms(median)}   (goal < 50 ms)`);
console.log(`in-body edit p95       ${ms(p95)}   (goal < 100 ms)`);
console.log(`exported change        ${ms(exported)}   (goal < 300 ms)`);
console.log(`peak RSS               ${(peak / 1024).toFixed(0)} MB   (goal < 400 MB)`);
