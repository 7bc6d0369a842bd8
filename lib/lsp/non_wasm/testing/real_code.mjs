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
