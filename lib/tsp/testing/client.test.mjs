// `torvane tsp` against a scripted client: the JSON-RPC client of vscode-jsonrpc (installed
// beside the transport's conformance test) opens the main connection on standard input and
// output and two extra connections over Unix-domain sockets at once (one socket for both
// directions, and an input/output pair), asks every Type Server Protocol request on a small
// project, edits a file, and checks that a request naming the old snapshot is refused while
// the new snapshot answers. Bad input (a malformed request, a client that hangs up in the
// middle of a request, an endpoint that is taken by something that is not a listening
// socket) gets a clear answer and the server keeps serving the other connections.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { tempDir } from '../../lsp/non_wasm/testing/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../lsp/conformance/package.json'));
const rpc = require('vscode-jsonrpc/node');
const { createMessageConnection, StreamMessageReader, StreamMessageWriter, ResponseError } = rpc;

const torvane = process.env.TORVANE;
assert.ok(torvane, 'TORVANE names the torvane program');

function makeProject() {
  const root = fs.realpathSync(tempDir('torvane-tsp-'));
  fs.writeFileSync(path.join(root, 'torvane.toml'), '');
  fs.mkdirSync(path.join(root, 'pkg'));
  fs.writeFileSync(path.join(root, 'pkg', '__init__.py'), '');
  fs.writeFileSync(path.join(root, 'pkg', 'shapes.py'), 'class Shape:\n    def area(self) -> float: ...\n');
  fs.writeFileSync(
    path.join(root, 'main.py'),
    [
      'from pkg.shapes import Shape',
      'xs: list[int] = [1]',
      'def area_of(s: Shape) -> float:',
      '    return s.area()',
      'area_of(Shape())',
      '',
    ].join('\n'),
  );
  return root;
}

const range = (line, start, end) => ({ start: { line, character: start }, end: { line, character: end } });

async function failureOf(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof ResponseError, String(error));
    return { code: error.code, message: error.message };
  }
  assert.fail('the request succeeded');
}

// A listening Unix-domain socket; `accepted` resolves with the server's connection.
function listen(file) {
  const server = net.createServer();
  const accepted = new Promise((resolve) => server.once('connection', resolve));
  return new Promise((resolve) => server.listen(file, () => resolve({ server, accepted })));
}

function over(readable, writable) {
  const connection = createMessageConnection(new StreamMessageReader(readable), new StreamMessageWriter(writable));
  connection.listen();
  return connection;
}

test('the type server with three connections', async (t) => {
  const root = makeProject();
  const sockets = tempDir('torvane-tsp-sock-');
  const child = spawn(torvane, ['tsp'], { cwd: root, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const main = over(child.stdout, child.stdin);
  const snapshots = [];
  main.onNotification('typeServer/snapshotChanged', (p) => snapshots.push(p));
  const rootUri = pathToFileURL(root).href;
  const mainUri = pathToFileURL(path.join(root, 'main.py')).href;
  const shapesPath = path.join(root, 'pkg', 'shapes.py');

  const init = await main.sendRequest('initialize', { processId: null, rootUri, capabilities: {} });
  assert.equal(init.serverInfo.name, 'torvane-tsp');
  assert.deepEqual(init.capabilities.experimental, { typeServerMultiConnection: { supportedTransports: ['ipc'] } });
  await main.sendNotification('initialized', {});

  // Two extra connections at once: one socket, and an input/output pair.
  const single = await listen(path.join(sockets, 'single'));
  const input = await listen(path.join(sockets, 'in'));
  const output = await listen(path.join(sockets, 'out'));
  const [openSingle, openPair] = await Promise.all([
    main.sendRequest('typeServer/connection', { type: 'open', kind: 'ipc', args: [path.join(sockets, 'single')] }),
    main.sendRequest('typeServer/connection', {
      type: 'open', kind: 'ipc', args: [path.join(sockets, 'in'), path.join(sockets, 'out')],
    }),
  ]);
  assert.deepEqual(openSingle, { message: `Opened extra IPC connection: ${path.join(sockets, 'single')}`, success: true });
  assert.deepEqual(openPair, {
    message: `Opened extra IPC connection: input=${path.join(sockets, 'in')}, output=${path.join(sockets, 'out')}`,
    success: true,
  });
  const singleSocket = await single.accepted;
  const extraOne = over(singleSocket, singleSocket);
  // The server reads requests from "in" and writes to "out".
  const [inSocket, outSocket] = await Promise.all([input.accepted, output.accepted]);
  const extraTwo = over(outSocket, inSocket);
  const connections = { main, extraOne, extraTwo };

  let snapshot = await main.sendRequest('typeServer/getSnapshot');

  await t.test('every request on every connection, at once', async () => {
    await Promise.all(Object.entries(connections).map(async ([name, c]) => {
      assert.equal(await c.sendRequest('typeServer/getSupportedProtocolVersion'), '0.4.1', name);
      assert.equal(await c.sendRequest('typeServer/getSnapshot'), snapshot, name);
      const computed = await c.sendRequest('typeServer/getComputedType', { arg: { uri: mainUri, range: range(1, 0, 2) }, snapshot });
      assert.equal(computed.kind, 3, name);
      assert.equal(computed.declaration.name, 'list');
      assert.equal(computed.typeArgs[0].declaration.name, 'int');
      assert.ok(computed.id > computed.typeArgs[0].id);
      const declared = await c.sendRequest('typeServer/getDeclaredType', {
        arg: { node: { uri: mainUri, range: range(2, 4, 11) }, unused: true }, snapshot,
      });
      assert.equal(declared.kind, 2, name);
      assert.equal(declared.declaration.name, 'area_of');
      assert.equal(declared.declaration.category, 5);
      assert.equal(declared.returnType.declaration.name, 'float');
      assert.equal(declared.specializedTypes.parameterTypes[0].declaration.name, 'Shape');
      assert.equal(declared.specializedTypes.parameterTypes[0].declaration.node.uri, pathToFileURL(shapesPath).href);
      const expected = await c.sendRequest('typeServer/getExpectedType', { arg: { uri: mainUri, range: range(4, 8, 15) }, snapshot });
      assert.equal(expected.declaration.name, 'Shape', name);
      const paths = await c.sendRequest('typeServer/getPythonSearchPaths', { fromUri: mainUri, snapshot });
      assert.equal(paths[0], rootUri, name);
      assert.equal(new Set(paths).size, paths.length);
      assert.equal(
        await c.sendRequest('typeServer/resolveImport', { sourceUri: mainUri, moduleDescriptor: { leadingDots: 0, nameParts: ['pkg', 'shapes'] }, snapshot }),
        pathToFileURL(shapesPath).href,
      );
      assert.equal(
        await c.sendRequest('typeServer/resolveImport', {
          sourceUri: pathToFileURL(shapesPath).href, moduleDescriptor: { leadingDots: 1, nameParts: [] }, snapshot,
        }),
        pathToFileURL(path.join(root, 'pkg', '__init__.py')).href,
      );
      assert.deepEqual(
        await failureOf(c.sendRequest('typeServer/resolveImport', { sourceUri: mainUri, moduleDescriptor: { leadingDots: -1, nameParts: [] }, snapshot })),
        { code: -32602, message: 'Invalid params: leadingDots must be non-negative' },
      );
      const facts = await c.sendRequest('torvane/typeFacts', { uri: mainUri, snapshot, queries: [{ range: range(1, 0, 2) }, [range(3, 11, 17)]] });
      assert.equal(facts[0].kind, 'instance');
      assert.equal(facts[0].qname, 'builtins.list');
      assert.deepEqual(facts[0].typeArgs.map((f) => f.qname), ['builtins.int']);
      assert.equal(facts[1].kind, 'function');
      assert.equal(facts[1].qname, 'pkg.shapes.Shape.area');
    }));
  });

  await t.test('what only the main connection may ask', async () => {
    for (const c of [extraOne, extraTwo]) {
      assert.deepEqual(await failureOf(c.sendRequest('textDocument/hover', { textDocument: { uri: mainUri }, position: { line: 0, character: 0 } })), {
        code: -32601, message: 'TSP server does not support LSP method: textDocument/hover',
      });
      assert.deepEqual(await failureOf(c.sendRequest('typeServer/connection', { type: 'open', kind: 'ipc', args: ['x'] })), {
        code: -32600, message: 'TSP method typeServer/connection is only allowed on the main connection',
      });
    }
  });

  await t.test('an edit moves the snapshot: the old one is refused, the new one answers', async () => {
    const before = snapshot;
    const announced = new Promise((resolve) => {
      const d = main.onNotification('typeServer/snapshotChanged', (p) => {
        d.dispose();
        resolve(p);
      });
    });
    const text = fs.readFileSync(path.join(root, 'main.py'), 'utf8').replace('xs: list[int] = [1]', 'xs: list[str] = ["a"]');
    await main.sendNotification('textDocument/didOpen', { textDocument: { uri: mainUri, languageId: 'python', version: 1, text } });
    const change = await announced;
    assert.equal(change.old, before);
    snapshot = await main.sendRequest('typeServer/getSnapshot');
    assert.equal(change.new, snapshot);
    assert.ok(snapshot > before);
    for (const c of Object.values(connections)) {
      assert.deepEqual(await failureOf(c.sendRequest('typeServer/getComputedType', { arg: { uri: mainUri, range: range(1, 0, 2) }, snapshot: before })), {
        code: -32802, message: `Snapshot outdated: client sent ${before}, server is at ${snapshot}`,
      });
      assert.deepEqual(await failureOf(c.sendRequest('torvane/typeFacts', { uri: mainUri, snapshot: before, queries: [] })), {
        code: -32802, message: `Snapshot outdated: client sent ${before}, server is at ${snapshot}`,
      });
      const now = await c.sendRequest('typeServer/getComputedType', { arg: { uri: mainUri, range: range(1, 0, 2) }, snapshot });
      assert.equal(now.typeArgs[0].declaration.name, 'str');
    }
  });

  await t.test('bad input gets a clear answer and the others are still served', async () => {
    // Malformed requests.
    assert.deepEqual(await failureOf(main.sendRequest('typeServer/connection', { type: 'open', kind: 'ipc', args: ['a', 'b', 'c'] })), {
      code: -32602,
      message: 'Invalid params: Connection request args must include one IPC endpoint name, or two IPC endpoint names in server input-then-output order',
    });
    assert.deepEqual(await failureOf(main.sendRequest('typeServer/connection', { type: 'reopen', kind: 'ipc', args: ['a'] })), {
      code: -32602, message: 'Invalid params: Unsupported connection request type: reopen',
    });
    assert.deepEqual(await failureOf(extraOne.sendRequest('typeServer/getComputedType', { arg: 5, snapshot })), {
      code: -32602, message: 'Invalid params: data did not match any variant of untagged enum GetTypeArg',
    });
    assert.deepEqual(await failureOf(extraTwo.sendRequest('typeServer/getComputedType', { arg: { uri: 'main.py', range: range(0, 0, 1) }, snapshot })), {
      code: -32602, message: 'Invalid params: URI is not valid',
    });
    // A path that is taken by a plain file, and names that are open already.
    const taken = path.join(sockets, 'taken');
    fs.writeFileSync(taken, '');
    const refused = await main.sendRequest('typeServer/connection', { type: 'open', kind: 'ipc', args: [taken] });
    assert.equal(refused.success, false);
    assert.match(refused.message, new RegExp(`^Failed to connect to IPC endpoint ${taken}: Connection refused`));
    assert.deepEqual(await main.sendRequest('typeServer/connection', { type: 'open', kind: 'ipc', args: [path.join(sockets, 'single')] }), {
      message: `Extra connection already open: ${path.join(sockets, 'single')}`, success: true,
    });
    // A client that hangs up in the middle of a request: half a frame, then the socket closes.
    const third = await listen(path.join(sockets, 'third'));
    await main.sendRequest('typeServer/connection', { type: 'open', kind: 'ipc', args: [path.join(sockets, 'third')] });
    const thirdSocket = await third.accepted;
    await new Promise((resolve) => thirdSocket.end('Content-Length: 200\r\n\r\n{"jsonrpc":"2.0","id":1,"me', resolve));
    thirdSocket.destroy();
    // An edit of a document that is not open cannot be applied; the server says so and goes on.
    await main.sendNotification('textDocument/didChange', {
      textDocument: { uri: pathToFileURL(path.join(root, 'not_open.py')).href, version: 2 },
      contentChanges: [{ text: 'x = 1\n' }],
    });
    // The other connections are served as before.
    for (const c of Object.values(connections)) assert.equal(await c.sendRequest('typeServer/getSnapshot'), snapshot);
    third.server.close();
  });

  await t.test('close, and close again', async () => {
    const args = [path.join(sockets, 'in'), path.join(sockets, 'out')];
    assert.deepEqual(await main.sendRequest('typeServer/connection', { type: 'close', kind: 'ipc', args: [args[0]] }), {
      message: `Extra IPC connection already closed: ${args[0]}`, success: true,
    });
    assert.deepEqual(await main.sendRequest('typeServer/connection', { type: 'close', kind: 'ipc', args }), {
      message: `Closing extra IPC connection: input=${args[0]}, output=${args[1]}`, success: true,
    });
    assert.deepEqual(await main.sendRequest('typeServer/connection', { type: 'close', kind: 'ipc', args }), {
      message: `Extra IPC connection already closed: input=${args[0]}, output=${args[1]}`, success: true,
    });
    assert.equal(await extraOne.sendRequest('typeServer/getSnapshot'), snapshot);
  });

  assert.equal(await main.sendRequest('shutdown'), null);
  const exited = once(child, 'exit');
  await main.sendNotification('exit');
  const [code] = await exited;
  assert.equal(code, 0, stderr);
  assert.match(stderr, /shutting down TSP server/);
  assert.match(stderr, /Error processing event `DidChangeTextDocument`: File not found in open_files: .*not_open\.py/);
  for (const c of Object.values(connections)) c.dispose();
  for (const l of [single, input, output]) l.server.close();
});

test('a transport that does not exist fails the command', async () => {
  const child = spawn(torvane, ['tsp', '--transport', 'tcp://x'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => {
    stderr += d;
  });
  const [code] = await once(child, 'exit');
  assert.equal(code, 1);
  assert.match(stderr, /starting TSP server/);
  assert.match(stderr, /Unsupported TSP transport: tcp:\/\/x/);
  assert.doesNotMatch(stderr, /shutting down TSP server/);
});

// Both servers write their starting line through the same writer: when standard error cannot
// take it, the server has nowhere to report anything and stops on the crash path.
test('a server whose standard error cannot be written stops with the crash exit code', {
  skip: !fs.existsSync('/dev/full') && 'no /dev/full here',
}, async () => {
  for (const command of ['tsp', 'lsp']) {
    const full = fs.openSync('/dev/full', 'w');
    try {
      const child = spawn(torvane, [command], { stdio: ['pipe', 'ignore', full] });
      child.stdin.end();
      const [code] = await once(child, 'exit');
      assert.equal(code, 101, command);
    } finally {
      fs.closeSync(full);
    }
  }
});
