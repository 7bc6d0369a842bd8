// Edits replayed through one long-lived `torvane lsp` (path in TORVANE) must leave it answering
// exactly as a server started afresh on the same texts: after every step of edits, the
// published diagnostics of every open file, hovers at fixed positions and around the edit
// (there also go to definition and to type definition) and the inlay hints of every open file
// are compared with those of a fresh server that opens the same files with the same texts. Anything the server keeps from one edit to the next
// (reused answers, caches, indexes) must be invisible.
//
// The edits are drawn from a seed, so a failure replays exactly: insertions, deletions,
// pastes of lines from another open file, statements added to function bodies, changes of
// what a module exports (signatures, names, fields, new and removed definitions) in modules
// that open ones import, undos back to an earlier text and resets to the text on disk, one
// at a time or several (in several files) sent before anything is asked. The project is the
// fixture in replay/: a small package of its own and copies of a few modules of rich.
//
// Environment: TORVANE_REPLAY_SEED (default 1), TORVANE_REPLAY_EDITS (steps, default 40),
// TORVANE_REPLAY_WORKERS (fresh servers at once, default 2), TORVANE_REPLAY_KEEP_GOING=1
// (report every differing step rather than stop at the first), TORVANE_REPLAY_LOG=1 (print
// every step's edits on standard error),
// TORVANE_REPLAY_IGNORE_DEFINITION_SITES=1 (see `withoutDefinitionSites`),
// TORVANE_REPLAY_DJANGO=1 (also replay TORVANE_REPLAY_DJANGO_EDITS steps, default 100, over
// modules of a copy of the installed Django; skipped when it is not installed). Run alone:
//   TORVANE_REPLAY_SEED=7 lib/lsp/non_wasm/testing/run.sh build/bin/torvane replay.mjs

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { initializeServer, positionAt, spawnServer, stopServer, tempDir } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const seed = Number(process.env.TORVANE_REPLAY_SEED ?? 1);
const steps = Number(process.env.TORVANE_REPLAY_EDITS ?? 40);
const workers = Math.max(1, Number(process.env.TORVANE_REPLAY_WORKERS ?? 2));
const keepGoing = process.env.TORVANE_REPLAY_KEEP_GOING === '1';
const logSteps = process.env.TORVANE_REPLAY_LOG === '1';
const djangoSteps = Number(process.env.TORVANE_REPLAY_DJANGO_EDITS ?? 100);
const ignoreDefinitionSites = process.env.TORVANE_REPLAY_IGNORE_DEFINITION_SITES === '1';

// Every server gets the same settings and arguments. Indexing blocks the first open, so no
// background indexing lands between an edit and the questions after it; inlay hints are
// answered at once and name every argument, so there are many of them to compare.
const serverArgs = ['--indexing-mode', 'lazy-blocking', '--threads', '2'];
const settings = { analysis: { inlayHintDebounceMs: 0, inlayHints: { callArgumentNames: 'all' } } };
const hoversPerFile = 6;
const hoversAroundEdit = 4;

// mulberry32: small, fast and the same on every machine.
function random(seedValue) {
  let a = seedValue >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    chance: (p) => next() < p,
  };
}

const identifierPattern = /[A-Za-z_][A-Za-z0-9_]*/g;
const lineStartsOf = (text) => {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') starts.push(i + 1);
  return starts;
};
const indentOf = (line) => /^[ \t]*/.exec(line)[0];

// An edit: replace [start, end) of `file`'s text by `text`; `kind` says which generator made
// it and why.
function applyEdit(text, edit) {
  return text.slice(0, edit.start) + edit.text + text.slice(edit.end);
}

// The smallest single replacement turning `from` into `to`.
function diffEdit(from, to) {
  let start = 0;
  while (start < from.length && start < to.length && from[start] === to[start]) start++;
  let endFrom = from.length;
  let endTo = to.length;
  while (endFrom > start && endTo > start && from[endFrom - 1] === to[endTo - 1]) {
    endFrom--;
    endTo--;
  }
  return { start, end: endFrom, text: to.slice(start, endTo) };
}

const snippets = ['x', '1', ' + 1', '.', '(', ')', '"', "'", 'None', 'self.', ', ', ':', '\n', '    ',
  'not ', '[0]', ' if True else 0', 'lambda: 0', '*', '#', 'await ', 'yield ', '{', '}', '\\'];
const expressions = ['len(self.lines)', '1 + "a"', 'Item("x", 1)', 'None', '[1, 2][0]', '{"a": 1}',
  'undefined_name', 'str(1).upper()', 'make_item("n", 1.0)', 'Category.TOOLS', '(1, "a")',
  'ColorTriplet(1, 2, 3)', 'ColorTriplet(1, 2, 3).hex', 'from_cents(5)', 'self', 'cart.lines[0]',
  '[line for line in []]', 'sum([1.5, 2])', 'max(1, 2.0)', 'int("3") / 2', 'not None'];
const annotations = ['int', 'str', 'float', 'None', 'list[int]', '"Item"', 'Optional[str]', 'Tuple[int, int]'];

// The edit generators; each gets the replay's random source, the open files' texts and the
// file to edit, and gives an edit or nothing when the text offers no place for it.
const generators = {
  // A few characters typed anywhere in an indented line.
  insert(r, text) {
    const lines = text.split('\n');
    const starts = lineStartsOf(text);
    const candidates = lines.map((l, i) => i).filter((i) => /^\s+\S/.test(lines[i]));
    if (candidates.length === 0) return null;
    const i = r.pick(candidates);
    const at = starts[i] + indentOf(lines[i]).length + r.int(lines[i].length - indentOf(lines[i]).length + 1);
    return { start: at, end: at, text: r.pick(snippets) };
  },
  // A few characters, or a whole line, deleted.
  delete(r, text) {
    const lines = text.split('\n');
    const starts = lineStartsOf(text);
    const i = r.int(lines.length);
    if (r.chance(0.25)) return { start: starts[i], end: Math.min(text.length, starts[i] + lines[i].length + 1), text: '' };
    if (lines[i].length === 0) return null;
    const from = r.int(lines[i].length);
    const length = 1 + r.int(Math.min(12, lines[i].length - from));
    return { start: starts[i] + from, end: starts[i] + from + length, text: '' };
  },
  // Lines copied from an open file (this one or another) pasted before a line.
  paste(r, text, texts) {
    const source = r.pick([...texts.values()]).split('\n');
    const from = r.int(source.length);
    const block = source.slice(from, from + 1 + r.int(6)).join('\n') + '\n';
    const starts = lineStartsOf(text);
    const at = starts[r.int(starts.length)];
    return { start: at, end: at, text: block };
  },
  // A statement added to a function body, at its indentation: exports are unchanged.
  body(r, text) {
    const lines = text.split('\n');
    const starts = lineStartsOf(text);
    const candidates = lines
      .map((l, i) => i)
      .filter((i) => /^\s+\S/.test(lines[i]) && !/^\s*(@|"""|#)/.test(lines[i]) && i + 1 < lines.length);
    if (candidates.length === 0) return null;
    const i = r.pick(candidates);
    let indent = indentOf(lines[i]);
    if (/:\s*$/.test(lines[i])) indent += '    ';
    const statement = r.chance(0.7)
      ? `${indent}probe_${r.int(100)} = ${r.pick(expressions)}`
      : `${indent}${r.pick(['return ' + r.pick(expressions), 'pass', 'print(' + r.pick(expressions) + ')', 'del probe_1'])}`;
    return { start: starts[i + 1], end: starts[i + 1], text: statement + '\n' };
  },
  // What the module exports changes: a top-level signature, name, class field or definition.
  export(r, text) {
    const lines = text.split('\n');
    const starts = lineStartsOf(text);
    const defs = lines.map((l, i) => i).filter((i) => /^(async )?def \w+\(/.test(lines[i]));
    const classes = lines.map((l, i) => i).filter((i) => /^class \w+/.test(lines[i]));
    const fields = lines.map((l, i) => i).filter((i) => /^    \w+: [^=]+/.test(lines[i]) && !/^    (return|def)\b/.test(lines[i]));
    const choice = r.int(6);
    if (choice === 0 && defs.length > 0) {
      // The return annotation replaced, added or removed.
      const i = r.pick(defs);
      const m = /\)( -> [^:]+)?:\s*$/.exec(lines[i]);
      if (!m) return null;
      const at = starts[i] + m.index + 1;
      const replacement = r.chance(0.2) ? '' : ` -> ${r.pick(annotations)}`;
      return { start: at, end: at + (m[1]?.length ?? 0), text: replacement };
    }
    if (choice === 1 && defs.length + classes.length > 0) {
      // A definition renamed (its users in other modules lose it).
      const i = r.pick([...defs, ...classes]);
      const m = /^(?:async )?(?:def|class) (\w+)/.exec(lines[i]);
      const at = starts[i] + m[0].length;
      return { start: at, end: at, text: r.pick(['X', '_renamed', '2']) };
    }
    if (choice === 2 && defs.length > 0) {
      // A required parameter added in front.
      const i = r.pick(defs);
      const at = starts[i] + lines[i].indexOf('(') + 1;
      const empty = lines[i][lines[i].indexOf('(') + 1] === ')';
      return { start: at, end: at, text: empty ? 'extra: int' : 'extra: int, ' };
    }
    if (choice === 3 && fields.length > 0) {
      // A class field's declared type changed.
      const i = r.pick(fields);
      const m = /^    \w+: ([^=#]+?)(\s*(=.*)?)$/.exec(lines[i]);
      if (!m) return null;
      const at = starts[i] + lines[i].indexOf(':') + 2;
      return { start: at, end: at + m[1].length, text: r.pick(annotations) };
    }
    if (choice === 4) {
      // A new definition at the end.
      const n = r.int(100);
      const body = r.pick([
        `def added_${n}(v: int):\n    return [v]\n`,
        `class Added${n}:\n    value: int = 0\n`,
        `added_${n} = ${r.pick(expressions)}\n`,
      ]);
      const prefix = text.endsWith('\n') ? '\n\n' : '\n\n\n';
      return { start: text.length, end: text.length, text: prefix + body };
    }
    if (defs.length + classes.length > 0) {
      // A whole top-level definition removed (up to the next top-level line).
      const i = r.pick([...defs, ...classes]);
      let j = i + 1;
      while (j < lines.length && (lines[j] === '' || /^\s/.test(lines[j]))) j++;
      return { start: starts[i], end: j < lines.length ? starts[j] : text.length, text: '' };
    }
    return null;
  },
};

// The open files; the modules in the second list are imported by others in the first, so
// their edits reach other open files.
const fixtureOpen = [
  'shop/models.py', 'shop/pricing.py', 'shop/report.py',
  'rich/color_triplet.py', 'rich/palette.py', 'rich/terminal_theme.py', 'rich/color.py', 'rich/_ratio.py',
  'rich/filesize.py',
];
const fixtureImported = ['shop/models.py', 'shop/pricing.py', 'rich/color_triplet.py', 'rich/palette.py', 'rich/terminal_theme.py'];

// The next step of the replay: one or several edits, each to one open file, changing
// `texts` (relative path -> text) in place. An edit is sent as a range change, or now and
// then as the whole text.
function makeStep(r, texts, history, originals, imported) {
  const files = [...texts.keys()];
  const count = r.chance(0.25) ? 2 + r.int(3) : 1;
  const edits = [];
  for (let k = 0; k < count; k++) {
    const kind = r.pick(['insert', 'insert', 'delete', 'delete', 'paste', 'body', 'body', 'export', 'export', 'undo', 'reset']);
    const file = ['export', 'body'].includes(kind) && r.chance(0.7) ? r.pick(imported) : r.pick(files);
    const text = texts.get(file);
    let edit;
    if (kind === 'undo' || kind === 'reset') {
      const past = history.get(file);
      const target = kind === 'reset' || past.length === 0 ? originals.get(file) : past[Math.max(0, past.length - 1 - r.int(4))];
      if (target === text) continue;
      edit = diffEdit(text, target);
    } else {
      edit = generators[kind](r, text, texts);
      if (!edit) continue;
    }
    history.get(file).push(text);
    if (history.get(file).length > 30) history.get(file).shift();
    const after = applyEdit(text, edit);
    edits.push({ kind, file, ...edit, removed: text.slice(edit.start, edit.end), range: { start: positionAt(text, edit.start), end: positionAt(text, edit.end) }, whole: r.chance(0.1), after });
    texts.set(file, after);
  }
  return edits;
}

const describeEdit = (e) =>
  `${e.kind} in ${e.file} ${e.whole ? '(sent as the whole text) ' : ''}at ${e.range.start.line}:${e.range.start.character}-${e.range.end.line}:${e.range.end.character} ` +
  `replacing ${JSON.stringify(e.removed ?? '')} by ${JSON.stringify(e.text)}`;

// Positions of identifiers: `count` of the file's identifiers, drawn once from its first text.
function identifierPositions(r, text, count) {
  const offsets = [...text.matchAll(identifierPattern)].map((m) => m.index + r.int(m[0].length));
  const out = [];
  for (let k = 0; k < count && offsets.length > 0; k++) out.push(positionAt(text, offsets.splice(r.int(offsets.length), 1)[0]));
  return out;
}

// Up to `hoversAroundEdit` identifier positions in and just around the text an edit put in
// place (in the text right after it; a later edit of the same step may move them, which both
// servers see alike).
function aroundEdit(text, edit) {
  const from = Math.max(0, edit.start - 40);
  const to = Math.min(text.length, edit.start + edit.text.length + 40);
  const out = [];
  for (const m of text.slice(from, to).matchAll(identifierPattern)) {
    out.push(positionAt(text, from + m.index));
    if (out.length >= hoversAroundEdit) break;
  }
  return out;
}

// A server on `root`, its publications (the latest per URI) and its answers.
async function startReplayServer(root) {
  const { child, connection, stderr } = spawnServer(root, {}, serverArgs);
  const latest = new Map();
  connection.onNotification('textDocument/publishDiagnostics', (p) => latest.set(p.uri, p));
  connection.onRequest('workspace/configuration', (p) => p.items.map(() => settings));
  connection.onRequest(() => null);
  connection.listen();
  await initializeServer(connection, root, { workspace: { configuration: true } });
  return {
    child,
    connection,
    stderr,
    latest,
    async request(method, params) {
      for (let tries = 1; ; tries++) {
        try {
          return await connection.sendRequest(method, params);
        } catch (e) {
          // Cancelled by the server's own work: asked again, as an editor does.
          if (e.code === -32800 && tries < 5) continue;
          return { error: { code: e.code, message: e.message } };
        }
      }
    },
    stop: () => stopServer(child, connection),
  };
}

// With TORVANE_REPLAY_IGNORE_DEFINITION_SITES=1, where a definition stands (the locations of
// inlay hint label parts, hover "Go to" links, the `@line:column` that tells apart two classes
// of one name in a message, the ranges that go to definition and to type definition give) is
// left out of the comparison, to look for other differences
// while a stale definition site is known. Off by default: the comparison is exact.
function withoutDefinitionSites(value, locations = false) {
  if (!ignoreDefinitionSites) return value;
  return JSON.parse(
    JSON.stringify(value, (key, v) => {
      if (key === 'location' && v && typeof v === 'object' && 'uri' in v) return undefined;
      if (locations && /^(range|targetRange|targetSelectionRange|originSelectionRange)$/.test(key)) return undefined;
      if (typeof v === 'string') return v.replace(/#L\d+,\d+\)/g, ')').replace(/@\d+:\d+-\d+/g, '@');
      return v;
    }),
  );
}

// Published diagnostics as compared: which transaction published them is no part of the
// answer, nor is the version (the fresh server's documents are all at version 1).
const normalDiagnostics = (p) => (p ? p.diagnostics.map(({ data, ...rest }) => rest) : null);

// The answers of `server` for the open `files` (relative path -> text) at `hovers`
// (relative path -> positions; those `near` an edit are also asked for definitions).
async function answersOf(server, project, files, hovers) {
  // Every publication of the edits (or opens) sent before comes before the answer to a
  // request sent after them.
  const first = files.keys().next().value;
  await server.request('textDocument/documentSymbol', { textDocument: { uri: project.uri(first) } });
  const out = [];
  for (const rel of files.keys()) {
    const value = normalDiagnostics(server.latest.get(project.uri(rel)));
    out.push({ what: `published diagnostics of ${rel}`, value: withoutDefinitionSites(value) });
  }
  for (const [rel, positions] of hovers) {
    for (const { position, near } of positions) {
      const at = `${rel}:${position.line}:${position.character}`;
      const params = { textDocument: { uri: project.uri(rel) }, position };
      out.push({ what: `hover at ${at}`, value: withoutDefinitionSites(await server.request('textDocument/hover', params)) });
      if (!near) continue;
      // Around an edit, where its definitions and its types' definitions are.
      for (const method of ['textDocument/definition', 'textDocument/typeDefinition']) {
        out.push({ what: `${method} at ${at}`, value: withoutDefinitionSites(await server.request(method, params), true) });
      }
    }
  }
  for (const [rel, text] of files) {
    const end = positionAt(text, text.length);
    const value = await server.request('textDocument/inlayHint', {
      textDocument: { uri: project.uri(rel) },
      range: { start: { line: 0, character: 0 }, end },
    });
    out.push({ what: `inlay hints of ${rel}`, value: withoutDefinitionSites(value) });
  }
  return out;
}

// A fresh server's answers on `files` (in the order the replay opened them).
async function freshAnswers(project, files, hovers) {
  const server = await startReplayServer(project.root);
  try {
    for (const [rel, text] of files) {
      await server.connection.sendNotification('textDocument/didOpen', {
        textDocument: { uri: project.uri(rel), languageId: 'python', version: 1, text },
      });
    }
    return await answersOf(server, project, files, hovers);
  } finally {
    assert.equal(await server.stop(), 0, 'the fresh server exits cleanly');
  }
}

const shorten = (value) => {
  const s = JSON.stringify(value);
  return s.length > 4000 ? `${s.slice(0, 4000)}... (${s.length} characters)` : s;
};

// The first answer that differs, told as a failure would print it; nothing when they agree.
function firstDifference(replayed, fresh) {
  for (let i = 0; i < Math.max(replayed.length, fresh.length); i++) {
    const a = replayed[i];
    const b = fresh[i];
    if (a?.what !== b?.what) return `answers out of step: ${a?.what} against ${b?.what}`;
    try {
      assert.deepStrictEqual(a.value, b.value);
    } catch {
      if (Array.isArray(a.value) && Array.isArray(b.value)) {
        const k = [...Array(Math.max(a.value.length, b.value.length)).keys()].find(
          (j) => JSON.stringify(a.value[j]) !== JSON.stringify(b.value[j]),
        );
        return `${a.what} differs (${a.value.length} entries replayed, ${b.value.length} fresh); first at [${k}]:\n  replayed: ${shorten(a.value[k])}\n  fresh:    ${shorten(b.value[k])}`;
      }
      return `${a.what} differs\n  replayed: ${shorten(a.value)}\n  fresh:    ${shorten(b.value)}`;
    }
  }
  return null;
}

// Copies the fixture (or `sources`: relative path -> absolute path) into a fresh folder.
function makeFixture(sources) {
  const root = tempDir('torvane-replay-');
  if (sources) {
    for (const [rel, from] of sources) {
      fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
      fs.copyFileSync(from, path.join(root, rel));
    }
    fs.writeFileSync(path.join(root, 'torvane.toml'), '');
  } else {
    fs.cpSync(path.join(here, 'replay'), root, { recursive: true });
  }
  return {
    root,
    uri: (rel) => pathToFileURL(path.join(root, rel)).href,
    text: (rel) => fs.readFileSync(path.join(root, rel), 'utf8'),
    cleanup: () => fs.rmSync(root, { recursive: true, force: true }),
  };
}

// Replays `count` steps from `seedValue` over `open` (and `imported`, the open modules that
// others import) in `project`; returns the failures (the first only unless keepGoing).
async function replay(project, open, imported, seedValue, count, label) {
  const r = random(seedValue);
  const originals = new Map(open.map((rel) => [rel, project.text(rel)]));
  const texts = new Map(originals);
  const history = new Map(open.map((rel) => [rel, []]));
  const fixed = new Map(open.map((rel) => [rel, identifierPositions(r, originals.get(rel), hoversPerFile)]));
  const versions = new Map(open.map((rel) => [rel, 1]));
  const server = await startReplayServer(project.root);
  const failures = [];
  const inFlight = new Set();
  const reproduce =
    `TORVANE_REPLAY_SEED=${seedValue} ` +
    (label === 'django' ? `TORVANE_REPLAY_DJANGO=1 TORVANE_REPLAY_DJANGO_EDITS=${count}` : `TORVANE_REPLAY_EDITS=${count}`) +
    ' lib/lsp/non_wasm/testing/run.sh build/bin/torvane replay.mjs';
  const compare = async (step, edits, files, hovers, replayed) => {
    const fresh = await freshAnswers(project, files, hovers);
    const difference = firstDifference(replayed, fresh);
    if (difference) {
      failures.push({
        step,
        message:
          `${label} replay, seed ${seedValue}, step ${step} (${edits.length} edit(s) since the step before):\n` +
          edits.map((e, i) => `  edit ${i + 1}: ${describeEdit(e)}`).join('\n') +
          `\n${difference}\n  again: ${reproduce}`,
      });
    }
  };
  try {
    for (const rel of open) {
      await server.connection.sendNotification('textDocument/didOpen', {
        textDocument: { uri: project.uri(rel), languageId: 'python', version: 1, text: originals.get(rel) },
      });
    }
    for (let step = 0; step <= count; step++) {
      if (failures.length > 0 && !keepGoing) break;
      const edits = step === 0 ? [] : makeStep(r, texts, history, originals, imported);
      if (logSteps) for (const e of edits) console.error(`step ${step}: ${describeEdit(e)}`);
      for (const e of edits) {
        const version = versions.get(e.file) + 1;
        versions.set(e.file, version);
        await server.connection.sendNotification('textDocument/didChange', {
          textDocument: { uri: project.uri(e.file), version },
          contentChanges: [e.whole ? { text: e.after } : { range: e.range, text: e.text }],
        });
      }
      const files = new Map(texts);
      const hovers = new Map([...fixed].map(([rel, positions]) => [rel, positions.map((position) => ({ position }))]));
      for (const e of edits) hovers.get(e.file).push(...aroundEdit(e.after, e).map((position) => ({ position, near: true })));
      const replayed = await answersOf(server, project, files, hovers);
      for (const e of edits) {
        const published = server.latest.get(project.uri(e.file));
        if (published?.version !== versions.get(e.file)) {
          failures.push({
            step,
            message: `${label} replay, seed ${seedValue}, step ${step}: no diagnostics published for ${e.file} at version ${versions.get(e.file)} (last: ${published?.version})\n  again: ${reproduce}`,
          });
        }
      }
      const job = compare(step, edits, files, hovers, replayed).finally(() => inFlight.delete(job));
      inFlight.add(job);
      while (inFlight.size >= workers) await Promise.race(inFlight);
    }
    await Promise.all(inFlight);
  } finally {
    await Promise.allSettled(inFlight);
    assert.equal(await server.stop(), 0, `the replayed server exits cleanly: ${server.stderr().slice(-2000)}`);
  }
  return failures.sort((a, b) => a.step - b.step);
}

function reportFailures(failures) {
  if (failures.length === 0) return;
  const shown = keepGoing ? failures : failures.slice(0, 1);
  assert.fail(`${failures.length} differing step(s)${keepGoing ? '' : ' (the first)'}:\n\n${shown.map((f) => f.message).join('\n\n')}`);
}

test(`replayed edits answer as a fresh server does (seed ${seed}, ${steps} steps)`, async () => {
  const project = makeFixture();
  try {
    reportFailures(await replay(project, fixtureOpen, fixtureImported, seed, steps, 'fixture'));
  } finally {
    project.cleanup();
  }
});

// Django's modules: large files, many imports between them. Its modules are copied whole
// (Python sources only) so the open ones import real, closed modules too.
const django = '/usr/lib/python3/dist-packages/django';
const djangoOpen = [
  'django/utils/functional.py', 'django/utils/text.py', 'django/utils/html.py', 'django/utils/safestring.py',
  'django/db/models/query_utils.py', 'django/db/models/expressions.py', 'django/db/models/lookups.py',
];
const djangoImported = ['django/utils/functional.py', 'django/utils/safestring.py', 'django/db/models/query_utils.py', 'django/db/models/expressions.py'];

test(`replayed edits over Django modules (seed ${seed}, ${djangoSteps} steps)`, { skip: process.env.TORVANE_REPLAY_DJANGO !== '1' || !fs.existsSync(django) }, async () => {
  const sources = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory() && entry.name !== '__pycache__') walk(full);
      else if (/\.pyi?$/.test(entry.name)) sources.set(path.relative(path.dirname(django), full), full);
    }
  };
  walk(django);
  const project = makeFixture(sources);
  try {
    reportFailures(await replay(project, djangoOpen, djangoImported, seed, djangoSteps, 'django'));
  } finally {
    project.cleanup();
  }
});

// Keystrokes at fixed places, each case a small project of its own whose texts mark the places
// with `/*name*/`: after every keystroke the server must answer as a fresh one. The places are
// those where the server keeps most of a module's earlier answers and must still get the rest
// right: before later classes that code after the edit reaches through `super()` and enum
// members, in a method that overrides its base class's inconsistently (its class's checks report
// that at the method's name), in a function whose docstring spells a lambda (in a module an open one imports), and
// in the blanks after a body's last statement.
const keystrokeCases = [
  {
    name: 'before a later subclass calling super() and a later enum',
    files: {
      'mod.py': `from enum import Enum


def edited(v: int) -> int:
    x = v + 1/*line*/
    return x/*last*/


class Base:
    attr: int = 0

    def name(self) -> str:
        return "base"


class Sub(Base):
    def name(self) -> str:
        return super().name() + str(super().attr)


class Color(Enum):
    RED = 1
    BLUE = 2


def pick(flag: bool):
    return Color.RED if flag else Color.BLUE


member = pick(True)
label: int = Sub().name()
`,
    },
    steps: [
      { file: 'mod.py', at: 'line', text: '0' },
      { file: 'mod.py', at: 'line', text: '0' },
      { file: 'mod.py', at: 'line', remove: 2 },
      { file: 'mod.py', at: 'last', text: ' ' },
      { file: 'mod.py', at: 'last', remove: 1 },
    ],
  },
  {
    name: 'in a docstring that spells a lambda, in a module an open one imports',
    files: {
      'util.py': `def keep(values):
    return [v for v in values]


def partition(predicate, values):
    """
    Split the values in two, e.g.:

        >>> partition(lambda x: x > 3, range(5))/*doc*/
    """
    results = ([], [])/*body*/
    for item in values:
        results[predicate(item)].append(item)
    return results/*last*/
`,
      'main.py': `from util import keep, partition

evens, odds = partition(lambda n: n % 2 == 0, [1, 2, 3])
count: str = len(keep([1]))
`,
    },
    steps: [
      { file: 'util.py', at: 'doc', text: ' ' },
      { file: 'util.py', at: 'doc', remove: 1 },
      { file: 'util.py', at: 'body', text: ' ' },
      { file: 'util.py', at: 'body', remove: 1 },
      { file: 'util.py', at: 'last', text: ' ' },
      { file: 'util.py', at: 'last', remove: 1 },
    ],
  },
  {
    name: 'in a method whose class reports that it overrides inconsistently',
    files: {
      'shapes.py': `class Base:
    def items(self, a: int) -> int:
        return a


class Derived(Base):
    def items(self, a: str) -> str:
        """Doc/*doc*/."""
        b = a/*body*/
        return b

    def other(self) -> int:
        return 1/*other*/
`,
    },
    steps: [
      { file: 'shapes.py', at: 'doc', remove: 1, text: 'x' },
      { file: 'shapes.py', at: 'doc', remove: 1, text: 'c' },
      { file: 'shapes.py', at: 'body', text: ' ' },
      { file: 'shapes.py', at: 'body', remove: 1 },
      { file: 'shapes.py', at: 'other', remove: 1, text: '2' },
      { file: 'shapes.py', at: 'other', text: '0' },
    ],
  },
  {
    name: "after a body's last statement",
    files: {
      'shapes.py': `class Shape:
    def area(self) -> float:
        return 0.0/*method*/

    def describe(self):
        return f"{self.area()}"/*class_end*/


def total(shapes: list[Shape]) -> float:
    return sum(s.area() for s in shapes)/*function*/


bad: int = total([])


def unused(x):
    if x:
        return x/*nested*/
    return None/*text_end*/`,
    },
    steps: ['method', 'class_end', 'function', 'nested', 'text_end'].flatMap((at) => [
      { file: 'shapes.py', at, text: ' ' },
      { file: 'shapes.py', at, text: '\t' },
      { file: 'shapes.py', at, remove: 2 },
    ]),
  },
];

// A case's project: its texts without the marks, and where each mark stands.
function keystrokeProject(files) {
  const root = tempDir('torvane-replay-keys-');
  const texts = new Map();
  const marks = new Map();
  fs.writeFileSync(path.join(root, 'torvane.toml'), '');
  for (const [rel, raw] of Object.entries(files)) {
    let text = '';
    let last = 0;
    const found = new Map();
    for (const m of raw.matchAll(/\/\*(\w+)\*\//g)) {
      text += raw.slice(last, m.index);
      found.set(m[1], text.length);
      last = m.index + m[0].length;
    }
    text += raw.slice(last);
    fs.writeFileSync(path.join(root, rel), text);
    texts.set(rel, text);
    marks.set(rel, found);
  }
  return {
    root,
    texts,
    marks,
    uri: (rel) => pathToFileURL(path.join(root, rel)).href,
    cleanup: () => fs.rmSync(root, { recursive: true, force: true }),
  };
}

test('keystrokes at places where earlier answers are kept answer as a fresh server does', async () => {
  const failures = [];
  for (const c of keystrokeCases) {
    const project = keystrokeProject(c.files);
    const texts = new Map(project.texts);
    const server = await startReplayServer(project.root);
    try {
      for (const [rel, text] of texts) {
        await server.connection.sendNotification('textDocument/didOpen', {
          textDocument: { uri: project.uri(rel), languageId: 'python', version: 1, text },
        });
      }
      const versions = new Map([...texts.keys()].map((rel) => [rel, 1]));
      for (const [i, step] of c.steps.entries()) {
        const text = texts.get(step.file);
        const marks = project.marks.get(step.file);
        const start = marks.get(step.at);
        const edit = { start, end: start + (step.remove ?? 0), text: step.text ?? '' };
        const after = applyEdit(text, edit);
        // The marks after the edit move with the text; typing at a mark leaves it before the
        // typed text.
        const delta = edit.text.length - (edit.end - edit.start);
        for (const [name, at] of marks) if (at > start) marks.set(name, at + delta);
        const version = versions.get(step.file) + 1;
        versions.set(step.file, version);
        await server.connection.sendNotification('textDocument/didChange', {
          textDocument: { uri: project.uri(step.file), version },
          contentChanges: [{ range: { start: positionAt(text, edit.start), end: positionAt(text, edit.end) }, text: edit.text }],
        });
        texts.set(step.file, after);
        const files = new Map(texts);
        // The projects are small: every identifier is asked about, with its definitions.
        const hovers = new Map([...texts].map(([rel, t]) => [rel, [...t.matchAll(identifierPattern)].map((m) => ({ position: positionAt(t, m.index), near: true }))]));
        const replayed = await answersOf(server, project, files, hovers);
        const published = server.latest.get(project.uri(step.file));
        const said = `${c.name}, step ${i + 1} (${step.remove ? `${step.remove} removed` : `${JSON.stringify(step.text)} typed`} at ${step.at} of ${step.file})`;
        if (published?.version !== version) failures.push(`${said}: no diagnostics published at version ${version}`);
        const difference = firstDifference(replayed, await freshAnswers(project, files, hovers));
        if (difference) failures.push(`${said}:\n${difference}`);
      }
    } finally {
      assert.equal(await server.stop(), 0, `the server exits cleanly: ${server.stderr().slice(-2000)}`);
      project.cleanup();
    }
  }
  assert.deepEqual(failures, []);
});
