// The reference client against our transport and message structures: the client of
// vscode-languageserver-protocol drives the peer program (peer.cpp, path in TORVANE_LSP_PEER)
// over its standard input and output. Each side reads what the other writes: the client's
// requests and notifications go through our frame reader and structure readers, our answers
// through our writers and the client's reader. A second group writes raw bytes (split
// frames, several frames in one write, malformed and truncated frames).

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';

import protocol from 'vscode-languageserver-protocol/node';

const {
  createProtocolConnection,
  StreamMessageReader,
  StreamMessageWriter,
  InitializeRequest,
  ShutdownRequest,
  ExitNotification,
  DidOpenTextDocumentNotification,
  DidChangeTextDocumentNotification,
  PublishDiagnosticsNotification,
  CompletionRequest,
  CompletionResolveRequest,
  HoverRequest,
  DefinitionRequest,
  SignatureHelpRequest,
  DocumentSymbolRequest,
  RenameRequest,
  CodeActionRequest,
  SemanticTokensRequest,
  FoldingRangeRequest,
  ConfigurationRequest,
  ResponseError,
  Location,
  Range,
  Diagnostic,
  WorkspaceEdit,
  DocumentSymbol,
} = protocol;

const peerPath = process.env.TORVANE_LSP_PEER;
assert.ok(peerPath, 'TORVANE_LSP_PEER names the peer program');

// As editors send it: non-ASCII characters percent-encoded.
const uri = 'file:///work/p/m%C3%A9.py';

function startPeer() {
  const child = spawn(peerPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const connection = createProtocolConnection(
    new StreamMessageReader(child.stdout),
    new StreamMessageWriter(child.stdin),
  );
  connection.listen();
  return { child, connection };
}

async function stop({ child, connection }) {
  assert.equal(await connection.sendRequest(ShutdownRequest.type), null);
  const exited = once(child, 'exit');
  await connection.sendNotification(ExitNotification.type);
  const [code, signal] = await exited;
  connection.dispose();
  assert.equal(signal, null);
  assert.equal(code, 0);
}

function nextNotification(connection, method) {
  return new Promise((resolve) => {
    const disposable = connection.onNotification(method, (params) => {
      disposable.dispose();
      resolve(params);
    });
  });
}

async function failureOf(promise) {
  try {
    await promise;
  } catch (error) {
    assert.ok(error instanceof ResponseError, String(error));
    return { code: error.code, message: error.message };
  }
  assert.fail('the request succeeded');
}

const initializeParams = {
  processId: 4242,
  clientInfo: { name: 'conformance', version: '1.0' },
  locale: 'en',
  rootPath: null,
  rootUri: 'file:///work/p',
  capabilities: {
    workspace: {
      applyEdit: true,
      workspaceEdit: {
        documentChanges: true,
        resourceOperations: ['create', 'rename', 'delete'],
        failureHandling: 'textOnlyTransactional',
        normalizesLineEndings: true,
        changeAnnotationSupport: { groupsOnLabel: true },
      },
      didChangeConfiguration: { dynamicRegistration: true },
      didChangeWatchedFiles: { dynamicRegistration: true, relativePatternSupport: true },
      symbol: {
        dynamicRegistration: true,
        symbolKind: { valueSet: [1, 2, 3, 26] },
        tagSupport: { valueSet: [1] },
        resolveSupport: { properties: ['location.range'] },
      },
      workspaceFolders: true,
      configuration: true,
      semanticTokens: { refreshSupport: true },
      fileOperations: { dynamicRegistration: true, willRename: true },
      diagnostics: { refreshSupport: true },
    },
    textDocument: {
      synchronization: { dynamicRegistration: true, willSave: true, didSave: true },
      completion: {
        dynamicRegistration: true,
        contextSupport: true,
        completionItem: {
          snippetSupport: true,
          documentationFormat: ['markdown', 'plaintext'],
          tagSupport: { valueSet: [1] },
          resolveSupport: { properties: ['documentation', 'detail'] },
          insertTextModeSupport: { valueSet: [1, 2] },
          labelDetailsSupport: true,
        },
        completionItemKind: { valueSet: [1, 2, 25] },
        insertTextMode: 2,
        completionList: { itemDefaults: ['commitCharacters', 'editRange'] },
      },
      hover: { dynamicRegistration: true, contentFormat: ['markdown', 'plaintext'] },
      signatureHelp: {
        signatureInformation: {
          documentationFormat: ['markdown'],
          parameterInformation: { labelOffsetSupport: true },
          activeParameterSupport: true,
        },
        contextSupport: true,
      },
      definition: { dynamicRegistration: true, linkSupport: true },
      documentSymbol: { hierarchicalDocumentSymbolSupport: true, symbolKind: { valueSet: [5, 6] } },
      codeAction: {
        codeActionLiteralSupport: { codeActionKind: { valueSet: ['', 'quickfix', 'refactor'] } },
        isPreferredSupport: true,
        resolveSupport: { properties: ['edit'] },
        dataSupport: true,
      },
      rename: { prepareSupport: true, prepareSupportDefaultBehavior: 1, honorsChangeAnnotations: true },
      publishDiagnostics: {
        relatedInformation: true,
        versionSupport: false,
        tagSupport: { valueSet: [1, 2] },
        codeDescriptionSupport: true,
        dataSupport: true,
      },
      foldingRange: { rangeLimit: 5000, lineFoldingOnly: true, foldingRangeKind: { valueSet: ['comment', 'imports', 'region'] } },
      semanticTokens: {
        requests: { range: true, full: { delta: true } },
        tokenTypes: ['namespace', 'type'],
        tokenModifiers: ['declaration'],
        formats: ['relative'],
        overlappingTokenSupport: false,
        multilineTokenSupport: false,
      },
      inlayHint: { resolveSupport: { properties: ['tooltip'] } },
      diagnostic: { dynamicRegistration: true, relatedDocumentSupport: false, markupMessageSupport: true },
    },
    notebookDocument: { synchronization: { dynamicRegistration: true, executionSummarySupport: true } },
    window: { workDoneProgress: true, showMessage: { messageActionItem: { additionalPropertiesSupport: true } }, showDocument: { support: true } },
    general: {
      staleRequestSupport: { cancel: true, retryOnContentModified: ['textDocument/semanticTokens/full'] },
      regularExpressions: { engine: 'ECMAScript', version: 'ES2020' },
      markdown: { parser: 'marked', version: '1.1.0' },
      positionEncodings: ['utf-16'],
    },
    experimental: { anything: [1, { b: 2 }] },
  },
  initializationOptions: { torvane: { syncNotebooks: false }, z: null },
  trace: 'off',
  workDoneToken: 'init-1',
  workspaceFolders: [{ uri: 'file:///work/p', name: 'p' }],
};

test('structures travel both ways through the reference client', async (t) => {
  const peer = startPeer();
  const { connection } = peer;

  await t.test('initialize', async () => {
    const result = await connection.sendRequest(InitializeRequest.type, initializeParams);
    // The parameters as our reader read them, written back by our writer.
    assert.deepEqual(result.capabilities.experimental.initializeParams, initializeParams);
    assert.equal(result.capabilities.positionEncoding, 'utf-16');
    assert.deepEqual(result.capabilities.textDocumentSync, { openClose: true, change: 2, save: { includeText: false } });
    assert.deepEqual(result.capabilities.completionProvider, { triggerCharacters: ['.', "'", '"'], resolveProvider: true });
    assert.deepEqual(result.capabilities.notebookDocumentSync, { notebookSelector: [{ cells: [{ language: 'python' }] }] });
    assert.deepEqual(result.capabilities.semanticTokensProvider.legend, { tokenTypes: ['namespace', 'class'], tokenModifiers: ['declaration'] });
    assert.deepEqual(result.capabilities.diagnosticProvider, { interFileDependencies: true, workspaceDiagnostics: false });
    assert.equal(result.capabilities.typeHierarchyProvider, true);
    assert.deepEqual(result.capabilities.workspace.fileOperations.willRename.filters, [
      { scheme: 'file', pattern: { glob: '**/*.{py,pyi}', matches: 'file' } },
    ]);
    assert.deepEqual(result.serverInfo, { name: 'torvane-conformance', version: '0' });
  });

  await t.test('positions count UTF-16 units', async () => {
    const text = 'x = "\u{1F600}\u{1D4B3}"\n\u{1D4B3}\u00e9\u{1F600} \u{1D4B3}\r\nend \u{1D4B3}';
    const published = nextNotification(connection, PublishDiagnosticsNotification.method);
    await connection.sendNotification(DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'python', version: 3, text },
    });
    const params = await published;
    assert.equal(params.uri, uri);
    assert.equal(params.version, 3);
    const expected = [];
    text.split(/\r?\n/).forEach((line, lineNo) => {
      for (let at = line.indexOf('\u{1D4B3}'); at >= 0; at = line.indexOf('\u{1D4B3}', at + 1)) {
        expected.push({ start: { line: lineNo, character: at }, end: { line: lineNo, character: at + 2 } });
      }
    });
    assert.equal(params.diagnostics.length, 4);
    assert.deepEqual(params.diagnostics.map((d) => d.range), expected);
    for (const diagnostic of params.diagnostics) {
      assert.ok(Diagnostic.is(diagnostic));
      assert.equal(diagnostic.message, 'marker \u{1D4B3} found');
      assert.deepEqual(diagnostic.tags, [1]);
    }
  });

  await t.test('content changes', async () => {
    const changes = nextNotification(connection, 'torvane-test/changes');
    await connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri, version: 4 },
      contentChanges: [
        { range: { start: { line: 0, character: 1 }, end: { line: 0, character: 2 } }, rangeLength: 1, text: '\u{1F600}' },
        { text: 'whole' },
      ],
    });
    assert.deepEqual(await changes, { version: 4, kinds: ['partial', 'whole'] });
  });

  await t.test('typed requests and their results', async () => {
    const at = { textDocument: { uri }, position: { line: 2, character: 5 } };
    const list = await connection.sendRequest(CompletionRequest.type, { ...at, context: { triggerKind: 2, triggerCharacter: '.' } });
    assert.ok(Array.isArray(list.items));
    assert.equal(list.isIncomplete, true);
    const [item] = list.items;
    assert.equal(item.label, 'f\u{1D4B3}');
    assert.deepEqual(item.textEdit, { range: { start: at.position, end: at.position }, newText: 'f\u{1D4B3}()' });
    assert.deepEqual(item.data, { a: [null, true], z: 1 });
    assert.deepEqual(await connection.sendRequest(CompletionResolveRequest.type, item), item);

    const hover = await connection.sendRequest(HoverRequest.type, { ...at, verbosityLevel: 1 });
    assert.deepEqual(hover, { contents: { kind: 'markdown', value: 'level 1' }, canIncreaseVerbosity: true });

    assert.equal(await connection.sendRequest(DefinitionRequest.type, { textDocument: { uri }, position: { line: 0, character: 0 } }), null);
    // A URI is held parsed: the text written back is the parser's normalised form.
    const raw = { textDocument: { uri: 'FILE:///work/p/./m\u00e9.py' }, position: at.position };
    const locations = await connection.sendRequest(DefinitionRequest.type, raw);
    assert.ok(Array.isArray(locations) && Location.is(locations[0]));
    assert.equal(locations[0].uri, uri);

    const help = await connection.sendRequest(SignatureHelpRequest.type, {
      ...at,
      context: { triggerKind: 1, isRetrigger: true, activeSignatureHelp: { signatures: [{ label: 'g', parameters: [{ label: [0, 1] }] }], activeParameter: null } },
    });
    assert.deepEqual(help, {
      signatures: [{ label: 'f(a, b)', parameters: [{ label: [2, 3] }, { label: 'b' }], activeParameter: null }],
      activeSignature: 0,
    });

    const symbols = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
    assert.ok(DocumentSymbol.is(symbols[0]) && DocumentSymbol.is(symbols[0].children[0]));

    const edit = await connection.sendRequest(RenameRequest.type, { ...at, newName: 'n\u{1F600}' });
    assert.ok(WorkspaceEdit.is(edit));
    assert.deepEqual(edit.documentChanges[1], { kind: 'rename', oldUri: 'file:///old.py', newUri: 'file:///new.py' });
    assert.equal(edit.documentChanges[0].textDocument.version, null);

    const diagnostic = { range: Range.create(0, 0, 0, 1), message: 'm', code: -3, source: 's', data: { k: 'v' } };
    const actions = await connection.sendRequest(CodeActionRequest.type, {
      textDocument: { uri }, range: Range.create(0, 0, 0, 1), context: { diagnostics: [diagnostic], only: ['quickfix', 'custom.kind'], triggerKind: 1 },
    });
    assert.deepEqual(actions, [
      { title: 'fix', kind: 'quickfix', diagnostics: [diagnostic], isPreferred: true },
      { title: 'run', command: 'torvane.run' },
    ]);
    assert.deepEqual(await connection.sendRequest(SemanticTokensRequest.type, { textDocument: { uri } }), { resultId: '1', data: [0, 6, 1, 1, 1, 1, 4, 1, 0, 0] });
    assert.deepEqual(await connection.sendRequest(FoldingRangeRequest.type, { textDocument: { uri } }), []);
  });

  await t.test('unreadable parameters and unknown methods', async () => {
    assert.deepEqual(await failureOf(connection.sendRequest(DefinitionRequest.method, { textDocument: { uri } })), {
      code: -32602, message: 'missing field `position`',
    });
    assert.deepEqual(await failureOf(connection.sendRequest(DefinitionRequest.method, [1, 2])), {
      code: -32602, message: 'invalid type: sequence, expected struct DefinitionParams',
    });
    assert.deepEqual(await failureOf(connection.sendRequest(DefinitionRequest.method, { textDocument: { uri: 'main.py' }, position: { line: 0, character: 0 } })), {
      code: -32602, message: 'relative URL without a base: "main.py"',
    });
    assert.deepEqual(await failureOf(connection.sendRequest('torvane-test/nope', {})), {
      code: -32601, message: 'Unknown request: torvane-test/nope',
    });
  });

  await t.test('structures read and written back unchanged', async () => {
    const samples = {
      Diagnostic: {
        range: Range.create(1, 2, 3, 4), severity: 2, code: 'E1', codeDescription: { href: 'https://example.org/e1' },
        source: 'torvane', message: { kind: 'markdown', value: '**m** \u{1D4B3}' }, tags: [1, 2, 9],
        relatedInformation: [{ location: { uri: 'file:///a.py', range: Range.create(0, 0, 0, 1) }, message: 'here' }],
        data: { nested: [1, 'two', { three: null }] },
      },
      CompletionItem: {
        label: 'x', labelDetails: { detail: '(a)', description: 'mod' }, kind: 3, tags: [1], detail: 'd',
        documentation: 'doc', deprecated: false, preselect: true, sortText: 'a', filterText: 'x', insertText: 'x()',
        insertTextFormat: 2, insertTextMode: 1,
        textEdit: { newText: 'x', insert: Range.create(0, 0, 0, 1), replace: Range.create(0, 0, 0, 2) },
        textEditText: 'x', additionalTextEdits: [{ range: Range.create(0, 0, 0, 0), newText: 'import x\n' }],
        commitCharacters: ['.'], command: { title: 't', command: 'c', arguments: [1, 'a', null] }, data: 7,
      },
      SignatureHelp: { signatures: [{ label: 'f(x)', documentation: { kind: 'plaintext', value: 'v' }, parameters: [{ label: 'x', documentation: 'p' }] }], activeSignature: 0, activeParameter: 0 },
      CallHierarchyItem: { name: 'f', kind: 12, tags: [1], detail: 'd', uri: 'file:///a.py', range: Range.create(0, 0, 1, 0), selectionRange: Range.create(0, 4, 0, 5), data: { id: 1 } },
      TextDocumentContentChangeEvent: { range: Range.create(0, 0, 0, 1), rangeLength: 1, text: 't' },
    };
    for (const [type, value] of Object.entries(samples)) {
      assert.deepEqual(await connection.sendRequest('torvane-test/echo', { type, value }), value, type);
    }
  });

  await t.test('a request of the server answered by the client', async () => {
    let asked;
    const disposable = connection.onRequest(ConfigurationRequest.type, (params) => {
      asked = params;
      return [{ answer: 42 }];
    });
    assert.deepEqual(await connection.sendRequest('torvane-test/ask', {}), [{ answer: 42 }]);
    assert.deepEqual(asked, { items: [{ scopeUri: 'file:///w', section: 'python' }] });
    disposable.dispose();
  });

  await t.test('large frames both ways', async () => {
    const message = '\u{1D4B3}\u00e9x'.repeat(1 << 20);
    const value = { range: Range.create(0, 0, 0, 1), message };
    const echoed = await connection.sendRequest('torvane-test/echo', { type: 'Diagnostic', value });
    assert.equal(echoed.message.length, message.length);
    assert.equal(echoed.message, message);
    const big = await connection.sendRequest('torvane-test/big', { length: 16 << 20 });
    assert.equal(big.length, (16 << 20) + 2);
    assert.ok(big.endsWith('\u{1D4B3}'));
  });

  await t.test('cancellation ids', async () => {
    const cancelled = nextNotification(connection, 'torvane-test/cancelled');
    await connection.sendNotification('$/cancelRequest', { id: 'abc' });
    assert.deepEqual(await cancelled, { id: 'abc' });
    const bad = nextNotification(connection, 'torvane-test/cancelled');
    await connection.sendNotification('$/cancelRequest', { id: 1.5 });
    assert.deepEqual(await bad, { failure: 'data did not match any variant of untagged enum Id' });
  });

  await stop(peer);
});

// Raw frames written by hand; answers read by the reference reader.
function rawPeer() {
  const child = spawn(peerPath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
  const reader = new StreamMessageReader(child.stdout);
  const messages = [];
  const waiters = [];
  reader.listen((message) => {
    messages.push(message);
    for (const waiter of waiters.splice(0)) waiter();
  });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  // 'close', not 'exit': the process can end before its last output has been read.
  const exited = once(child, 'close');
  return {
    child,
    messages,
    stderr: () => stderr,
    async until(count) {
      while (messages.length < count) await new Promise((resolve) => waiters.push(resolve));
    },
    async exit() {
      const [code, signal] = await exited;
      assert.equal(signal, null);
      return code;
    },
  };
}

function frame(body) {
  const bytes = Buffer.from(JSON.stringify(body), 'utf8');
  return Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`, 'ascii'), bytes]);
}

const request = (id, method, params) => ({ jsonrpc: '2.0', id, method, params });
const initialize = request(0, 'initialize', { processId: null, rootUri: null, capabilities: {} });

test('several frames in one write, and frames split at every byte', async () => {
  const peer = rawPeer();
  const echo = (id) => request(id, 'torvane-test/echo', { type: 'Range', value: Range.create(id, 0, id, 1) });
  peer.child.stdin.write(Buffer.concat([frame(initialize), frame(echo(1)), frame(echo(2)), frame(echo(3))]));
  await peer.until(4);
  const split = Buffer.concat([frame(echo(4)), frame(request(5, 'torvane-test/echo', { type: 'Range', value: { start: { line: 5, character: 0 }, end: { line: 5, character: 1 }, '\u{1F600}': '\u{1D4B3}' } }))]);
  for (const byte of split) {
    await new Promise((resolve) => peer.child.stdin.write(Buffer.of(byte), resolve));
  }
  await peer.until(6);
  assert.deepEqual(peer.messages.slice(1).map((m) => [m.id, m.result.start.line]), [[1, 1], [2, 2], [3, 3], [4, 4], [5, 5]]);
  peer.child.stdin.write(frame({ jsonrpc: '2.0', method: 'exit' }));
  assert.equal(await peer.exit(), 0);
});

test('a body that is no message is answered, and the conversation goes on', async (t) => {
  const echo = frame(request(2, 'torvane-test/echo', { type: 'Range', value: Range.create(2, 0, 2, 1) }));
  const cases = {
    'an object without id and method': ['{}', -32600, null],
    'invalid JSON': ['{x}', -32700, null],
    'a batch': ['[{"jsonrpc":"2.0","id":1,"method":"m"}]', -32600, null],
    'a scalar': ['5', -32600, null],
    'a request whose method is no string': ['{"jsonrpc":"2.0","id":7,"method":5}', -32600, 7],
  };
  for (const [name, [body, code, id]] of Object.entries(cases)) {
    await t.test(name, async () => {
      const peer = rawPeer();
      const bytes = Buffer.from(body, 'utf8');
      peer.child.stdin.write(Buffer.concat([Buffer.from(`Content-Length: ${bytes.length}\r\n\r\n`), bytes, echo]));
      await peer.until(2);
      assert.equal(peer.messages[0].id, id);
      assert.equal(peer.messages[0].error.code, code);
      assert.equal(peer.messages[1].id, 2);
      peer.child.stdin.end();
      assert.equal(await peer.exit(), 0, peer.stderr());
    });
  }
});

test('a frame whose end is lost ends the conversation with a failure, without a crash', async (t) => {
  const cases = {
    'a length shorter than the body': Buffer.from('Content-Length: 10\r\n\r\n{"jsonrpc":"2.0","id":9,"method":"shutdown"}'),
    'a header without its carriage return': Buffer.from('Content-Length: 2\n\r\n{}'),
    'a length of 100 MB that never comes': Buffer.from(`Content-Length: ${100 << 20}\r\n\r\n{"jsonrpc"`),
    'a length above the limit': Buffer.from('Content-Length: 99999999999\r\n\r\n'),
    'the pipe closed inside a header': Buffer.from('Content-Len'),
  };
  for (const [name, bytes] of Object.entries(cases)) {
    await t.test(name, async () => {
      const peer = rawPeer();
      peer.child.stdin.write(frame(request(1, 'torvane-test/echo', { type: 'Range', value: Range.create(0, 0, 0, 1) })));
      await peer.until(1);
      peer.child.stdin.end(bytes);
      assert.equal(await peer.exit(), 1, peer.stderr());
      assert.match(peer.stderr(), /peer: input ended: /);
      // The body cut short by its length is no JSON; it is answered before the rest is lost.
      assert.equal(peer.messages.length, name === 'a length shorter than the body' ? 2 : 1);
    });
  }
});
