// The client side of the editing benches: a configured copy of Django in a temporary folder,
// `torvane lsp` started on it through the reference LSP client (the server's `--threads` is
// TORVANE_BENCH_THREADS when set), the requests a server makes of its client answered, and
// promises for a document's next publication, the end of a progress and the first
// publication after opening a file of the copy.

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

// `prefix` names the temporary folder; `copyFilter` (as fs.cpSync's `filter`) picks what of
// Django is copied, all of it when absent; `lspArgs` go to `torvane lsp`; `logPath(work)` is where
// the server's log goes (none when it gives nothing); `env` (or a function of the folder giving
// it) is added to the server's environment; `onPublish` sees every publication before its
// waiters do. `started` is the time just before the server was spawned.
export async function startSession({ torvane, django, prefix, copyFilter, lspArgs = [], logPath, env = {}, onPublish }) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  fs.cpSync(django, path.join(work, 'django'), { recursive: true, filter: copyFilter });
  fs.writeFileSync(path.join(work, 'torvane.toml'), '');
  const rootUri = pathToFileURL(work).href;
  const logFile = logPath?.(work);
  const log = logFile ? fs.openSync(logFile, 'w') : 'ignore';

  const started = performance.now();
  const threads = process.env.TORVANE_BENCH_THREADS ? ['--threads', process.env.TORVANE_BENCH_THREADS] : [];
  const child = spawn(torvane, [...threads, 'lsp', ...lspArgs], {
    cwd: work, stdio: ['pipe', 'pipe', log], env: { ...process.env, ...(typeof env === 'function' ? env(work) : env) },
  });
  const connection = createProtocolConnection(new StreamMessageReader(child.stdout), new StreamMessageWriter(child.stdin));
  // Who waits for a publication: `{ uri, version?, resolve }`, each taken off when resolved.
  const waiters = [];
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    onPublish?.(p);
    for (const w of [...waiters]) if (w.uri === p.uri && (w.version === undefined || p.version === w.version)) {
      waiters.splice(waiters.indexOf(w), 1);
      w.resolve(p);
    }
  });
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => ({})));
  connection.onRequest('client/registerCapability', () => null);
  connection.onRequest('window/workDoneProgress/create', () => null);
  // Ends of progress by title (a recheck's, the indexing's): the token's begin names it.
  let progressEnded = () => {};
  const titles = new Map();
  connection.onNotification('$/progress', (p) => {
    if (p.value.kind === 'begin') titles.set(p.token, p.value.title);
    if (p.value.kind === 'end') progressEnded(titles.get(p.token));
  });
  connection.listen();

  await connection.sendRequest('initialize', {
    processId: null, rootUri, workspaceFolders: [{ uri: rootUri, name: 'django' }],
    capabilities: { workspace: { configuration: true, workspaceFolders: true }, window: { workDoneProgress: true } },
  });
  connection.sendNotification('initialized', {});

  const published = (uri, version) => new Promise((resolve) => waiters.push({ uri, version, resolve }));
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
  // The next end of a progress the server reports.
  // The end of the next recheck's progress (the indexing shows its own, which this skips).
  const progressEnd = (title = 'Torvane: Rechecking') =>
    new Promise((resolve) => {
      progressEnded = (ended) => {
        if (ended === title) resolve();
      };
    });
  // Shuts the server down and waits for it to exit.
  const stop = async () => {
    await connection.sendRequest('shutdown');
    connection.sendNotification('exit');
    await new Promise((r) => child.on('exit', r));
    if (log !== 'ignore') fs.closeSync(log);
  };
  return { work, child, connection, started, logFile, waiters, published, file, uriOf, open, progressEnd, stop };
}
