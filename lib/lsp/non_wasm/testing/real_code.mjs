// Shared by the renames of real code (rename_locals.mjs, rename_kinds.mjs): copies of Debian
// packages as projects, what `torvane check` reports on them, and the wait for the server to
// have seen every module of one.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

import { torvane } from './harness.mjs';

const run = promisify(execFile);

// "path:line severity [code] message" of every problem `torvane check` reports, sorted;
// `rename` ([old, new]) reads a new name back as the old one in messages.
export function problemsOf(stdout, rename) {
  const out = [];
  for (const line of stdout.split('\n')) {
    const m = /^\s*(ERROR|WARN) (\S+?):(\d+):\S+: (.*) \[([a-z-]+)\]$/.exec(line);
    if (!m) continue;
    // A union of callables that differed only by the renamed name shows both once the name
    // is read back: one is kept, as the original shows it.
    const message = (rename ? m[4].replaceAll(rename[1], rename[0]) : m[4])
      .split(' | ')
      .filter((part, i, parts) => i === 0 || !parts[i - 1].endsWith(part))
      .join(' | ');
    out.push(`${m[2]}:${m[3]} ${m[1]} [${m[5]}] ${message}`);
  }
  return out.sort();
}

// The problems `torvane check` reports in `root` (see `problemsOf`).
export async function check(root, rename) {
  const { stdout } = await run(torvane, ['check', '--output-format', 'min-text'], {
    cwd: root,
    maxBuffer: 64 << 20,
  }).catch((e) => e); // errors found exit with 1
  return problemsOf(stdout, rename);
}

// The package's Python sources only (Django's templates and translations are most of it),
// as the project of `root`.
export function copyPackage(dir, root) {
  fs.cpSync(dir, path.join(root, path.basename(dir)), {
    recursive: true,
    filter: (p) => !p.includes('__pycache__') && (/\.pyi?$/.test(p) || fs.statSync(p).isDirectory()),
  });
  fs.writeFileSync(path.join(root, 'torvane.toml'), `project-includes = ["${path.basename(dir)}"]\n`);
}

// The position of `text` at the start of a line of `rel`: the last word of `text`.
export function lineOf(root, rel, text) {
  const lines = fs.readFileSync(path.join(root, rel), 'utf8').split('\n');
  const line = lines.findIndex((l) => l.startsWith(text));
  assert.ok(line >= 0, `${text} in ${rel}`);
  return { line, character: text.lastIndexOf(' ') + 1 };
}

// Opens each file of `root` in the server once: the function that does so.
export function opener(server, root) {
  const opened = new Set();
  return async (rel) => {
    if (opened.has(rel)) return;
    opened.add(rel);
    await server.open(rel, fs.readFileSync(path.join(root, rel), 'utf8'));
  };
}

// Waits until the references of the package's probe ([file, start of its line]) span more than
// one file and stop growing: the server has then seen the modules that use it.
export async function waitForPackage(server, project, root, open, [probeFile, probeText]) {
  await open(probeFile);
  const probe = { textDocument: { uri: project.uri(probeFile) }, position: lineOf(root, probeFile, probeText), context: { includeDeclaration: true } };
  let seen = 0;
  for (const deadline = Date.now() + 300000; Date.now() < deadline; ) {
    const refs = await server.search('textDocument/references', probe);
    const files = new Set(refs.map((r) => r.uri)).size;
    if (files > 1 && files === seen) break;
    seen = files;
    await new Promise((r) => setTimeout(r, 1000));
  }
  assert.ok(seen > 1, 'the server sees the modules that use the probe');
}

// Jobs on copies of a project, one job per copy at a time: `run` waits for a free copy and
// starts the job on it; `drain` waits for the jobs started.
export function copyPool(copies) {
  const idle = copies.slice();
  const waiting = [];
  const running = new Set();
  return {
    async run(job) {
      const copy = idle.length ? idle.pop() : await new Promise((r) => waiting.push(r));
      const done = job(copy).finally(() => (waiting.length ? waiting.shift()(copy) : idle.push(copy)));
      running.add(done);
      done.finally(() => running.delete(done));
    },
    drain: () => Promise.all(running),
  };
}
