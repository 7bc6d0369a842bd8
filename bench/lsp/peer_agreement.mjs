// How often `torvane lsp` and the peer language server (`pyright-langserver --stdio`, run as a
// black box) agree on go-to-definition and references, at random identifier positions of
// copies of Debian's Django and rich; and what references to a widely used name cost when
// asked twice. Run by hand, never in CI:
//
//   node bench/lsp/peer_agreement.mjs [--positions 300] [--seed 57] [--peer-cache FILE] \
//       TORVANE [TORVANE...]
//
// Each position is one identifier of the code (Python's tokenizer, keywords left out), drawn
// with a fixed seed from both packages in proportion to their identifiers. The answers are
// compared as sets of (file, line): the same file (relative to the project, or below the
// standard library's stub folder for stubs) and the same 1-based line; a position where both
// answer nothing agrees. For every torvane given, the script prints the agreement on
// definitions and on references, the p50/p95 of its definition and hover requests, and the
// time of two identical references requests to a widely used Django name. The peer's answers
// are kept in --peer-cache (when given) so that several runs ask it once.

import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../lib/lsp/conformance/package.json'));
const { createProtocolConnection, StreamMessageReader, StreamMessageWriter } =
  require('vscode-languageserver-protocol/node');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [value] = args.splice(i, 2).slice(1);
  return value;
};
const count = Number(option('--positions', '300'));
const seed = Number(option('--seed', '57'));
const peerCache = option('--peer-cache', undefined);
const torvanes = args.map((p) => path.resolve(p));
if (!torvanes.length) {
  console.error('usage: peer_agreement.mjs [--positions N] [--seed S] [--peer-cache FILE] TORVANE...');
  process.exit(2);
}
const packages = ['/usr/lib/python3/dist-packages/django', '/usr/lib/python3/dist-packages/rich'];
// A Django name many modules import without renaming it, and its definition.
const widelyUsed = { file: 'django/core/exceptions.py', text: 'class ImproperlyConfigured' };

// One project holding both packages, its Python sources only.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'torvane-peer-agreement-'));
for (const dir of packages) {
  fs.cpSync(dir, path.join(root, path.basename(dir)), {
    recursive: true,
    filter: (p) => !p.includes('__pycache__') && (/\.pyi?$/.test(p) || fs.statSync(p).isDirectory()),
  });
}
fs.writeFileSync(path.join(root, 'torvane.toml'), '');

// The identifiers of the code, from Python's own tokenizer: (file, line, UTF-16 column).
const identifiers = JSON.parse(
  spawnSync(
    'python3',
    [
      '-c',
      `
import json, keyword, os, sys, tokenize
out = []
root = sys.argv[1]
for d, subdirs, names in sorted(os.walk(root)):
    subdirs.sort()
    for n in sorted(names):
        if not n.endswith(".py"):
            continue
        p = os.path.join(d, n)
        with open(p, "rb") as f:
            try:
                toks = list(tokenize.tokenize(f.readline))
            except (tokenize.TokenError, SyntaxError):
                continue
        for t in toks:
            if t.type == tokenize.NAME and not keyword.iskeyword(t.string):
                col = len(t.line[: t.start[1]].encode("utf-16-le")) // 2
                out.append([os.path.relpath(p, root), t.start[0] - 1, col])
json.dump(out, sys.stdout)
`,
      root,
    ],
    { encoding: 'utf8', maxBuffer: 1 << 30 },
  ).stdout,
);
// A small fixed-seed generator: the same positions on every run.
let state = seed;
const random = () => ((state = (state * 1103515245 + 12345) % 2147483648) / 2147483648);
const positions = [];
const taken = new Set();
while (positions.length < count) {
  const i = Math.floor(random() * identifiers.length);
  if (taken.has(i)) continue;
  taken.add(i);
  const [file, line, character] = identifiers[i];
  positions.push({ file, line, character });
}
positions.sort((a, b) => a.file.localeCompare(b.file) || a.line - b.line || a.character - b.character);

function start(command, commandArgs) {
  const child = spawn(command, commandArgs, { cwd: root, stdio: ['pipe', 'pipe', 'ignore'] });
  const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  let indexed = () => {};
  const done = new Promise((r) => (indexed = r));
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  connection.onRequest('client/registerCapability', () => null);
  connection.onRequest('window/workDoneProgress/create', () => null);
  connection.onNotification('$/progress', (p) => p.value?.kind === 'end' && indexed());
  let lastDiagnostics = performance.now();
  connection.onNotification('textDocument/publishDiagnostics', () => (lastDiagnostics = performance.now()));
  connection.listen();
  const opened = new Set();
  return {
    done,
    async initialize() {
      const rootUri = pathToFileURL(root).href;
      await connection.sendRequest('initialize', {
        processId: process.pid,
        rootUri,
        workspaceFolders: [{ uri: rootUri, name: 'peers' }],
        capabilities: {
          workspace: { configuration: true, workspaceFolders: true },
          window: { workDoneProgress: true },
          textDocument: { definition: { linkSupport: false } },
        },
      });
      await connection.sendNotification('initialized', {});
    },
    // Until no diagnostics came for two seconds (the rechecks of the opened files are done),
    // two minutes at most.
    async quiet() {
      for (const end = performance.now() + 120000; performance.now() < end; ) {
        if (performance.now() - lastDiagnostics > 2000) return;
        await new Promise((r) => setTimeout(r, 250));
      }
    },
    async open(file) {
      if (opened.has(file)) return;
      opened.add(file);
      const text = fs.readFileSync(path.join(root, file), 'utf8');
      await connection.sendNotification('textDocument/didOpen', {
        textDocument: { uri: pathToFileURL(path.join(root, file)).href, languageId: 'python', version: 1, text },
      });
    },
    async request(method, params, tries = 10) {
      for (let i = 1; ; ++i) {
        try {
          return await connection.sendRequest(method, params);
        } catch (e) {
          // A search cancelled by the server's own recheck is asked again, as an editor would.
          if (e.code !== -32800 || i >= tries) return null;
          await new Promise((r) => setTimeout(r, 200));
        }
      }
    },
    async stop() {
      await connection.sendRequest('shutdown').catch(() => null);
      await connection.sendNotification('exit').catch(() => null);
      setTimeout(() => child.kill(), 2000).unref();
      connection.dispose();
    },
  };
}

// (file, line) of a location: relative to the project; for the standard library's stubs, the
// module's path below the stub folder (the peer's `stdlib/`, the folder torvane writes its
// built-in stubs to in the temporary directory).
function place(location) {
  const uri = location.targetUri ?? location.uri;
  const range = location.targetSelectionRange ?? location.range;
  let file = fileURLToPath(uri);
  const tmp = os.tmpdir() + path.sep;
  if (file.startsWith(root + path.sep)) file = path.relative(root, file);
  else if (file.includes('/stdlib/')) file = `stub:${file.slice(file.lastIndexOf('/stdlib/') + 8)}`;
  else if (file.startsWith(tmp)) file = `stub:${file.slice(tmp.length).split(path.sep).slice(1).join('/')}`;
  else file = `other:${path.basename(file)}`;
  return `${file}:${range.start.line + 1}`;
}
const places = (answer) => [...new Set((answer ? [answer].flat() : []).map(place))].sort();
const params = (p) => ({
  textDocument: { uri: pathToFileURL(path.join(root, p.file)).href },
  position: { line: p.line, character: p.character },
});

async function answers(server, timed) {
  const out = [];
  const times = { definition: [], hover: [] };
  // Every file open first, as in an editor with those files open, so that the timed requests
  // do not wait for the recheck an opening starts.
  for (const p of positions) await server.open(p.file);
  await server.quiet();
  for (const p of positions) {
    let t = performance.now();
    const definition = await server.request('textDocument/definition', params(p));
    times.definition.push(performance.now() - t);
    if (timed) {
      t = performance.now();
      await server.request('textDocument/hover', params(p));
      times.hover.push(performance.now() - t);
    }
    const references = await server.request('textDocument/references', { ...params(p), context: { includeDeclaration: true } });
    out.push({ definition: places(definition), references: places(references) });
  }
  return { out, times };
}

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(s.length * q))];
};
const ms = (x) => `${x.toFixed(1)} ms`;

async function run(command, commandArgs, timed) {
  const server = start(command, commandArgs);
  await server.initialize();
  // The whole project indexed (the end of the server's progress), or a minute at most.
  await Promise.race([server.done, new Promise((r) => setTimeout(r, 60000))]);
  const result = await answers(server, timed);
  if (timed) {
    const lines = fs.readFileSync(path.join(root, widelyUsed.file), 'utf8').split('\n');
    const line = lines.findIndex((l) => l.startsWith(widelyUsed.text));
    const at = { file: widelyUsed.file, line, character: widelyUsed.text.lastIndexOf(' ') + 1 };
    await server.open(at.file);
    await server.quiet();
    result.references = [];
    for (let i = 0; i < 2; ++i) {
      const t = performance.now();
      const refs = await server.request('textDocument/references', { ...params(at), context: { includeDeclaration: true } });
      result.references.push({ ms: performance.now() - t, found: refs?.length ?? 0 });
    }
  }
  await server.stop();
  return result;
}

try {
  let peer;
  if (peerCache && fs.existsSync(peerCache)) {
    const cached = JSON.parse(fs.readFileSync(peerCache, 'utf8'));
    if (JSON.stringify(cached.positions) === JSON.stringify(positions)) peer = cached.answers;
  }
  if (!peer) {
    peer = (await run('pyright-langserver', ['--stdio'], false)).out;
    if (peerCache) fs.writeFileSync(peerCache, JSON.stringify({ positions, answers: peer }));
  }
  console.log(`${positions.length} positions (seed ${seed}) in ${packages.map((p) => path.basename(p)).join(' and ')}`);
  for (const torvane of torvanes) {
    const mine = await run(torvane, ['lsp'], true);
    const same = (kind) => mine.out.filter((a, i) => JSON.stringify(a[kind]) === JSON.stringify(peer[i][kind])).length;
    const answered = (kind, list) => list.filter((a) => a[kind].length).length;
    console.log(`\n${torvane}`);
    for (const kind of ['definition', 'references']) {
      console.log(
        `  ${kind}: agree at ${same(kind)}/${positions.length} (${((100 * same(kind)) / positions.length).toFixed(1)} %); ` +
          `answered ${answered(kind, mine.out)} (peer ${answered(kind, peer)})`,
      );
    }
    for (const kind of ['definition', 'hover']) {
      console.log(`  ${kind} latency: p50 ${ms(quantile(mine.times[kind], 0.5))}, p95 ${ms(quantile(mine.times[kind], 0.95))}`);
    }
    const [first, second] = mine.references;
    console.log(
      `  references to ${widelyUsed.text.split(' ')[1]} (${first.found} found): first ${ms(first.ms)}, second ${ms(second.ms)}`,
    );
    if (process.env.PEER_AGREEMENT_VERBOSE) {
      mine.out.forEach((a, i) => {
        for (const kind of ['definition', 'references']) {
          if (JSON.stringify(a[kind]) === JSON.stringify(peer[i][kind])) continue;
          const p = positions[i];
          console.log(`    ${kind} ${p.file}:${p.line + 1}:${p.character + 1}: torvane ${JSON.stringify(a[kind].slice(0, 6))} peer ${JSON.stringify(peer[i][kind].slice(0, 6))}`);
        }
      });
    }
  }
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
