// Where definitions stand, after an edit that moves them without changing what their module
// exports: the importing module keeps its answers (they compare equal), but what it shows of a
// definition (hover "Go to" links, a member's name and docstring, type definition, inlay-hint
// label locations) is the definition's place in the edited text, as a fresh server says.

import assert from 'node:assert/strict';
import { describe, test, before, after } from 'node:test';

import { makeProject, positionAt, startServer } from './harness.mjs';

const models = [
  'def helper() -> int:',
  '    return 1',
  '',
  '',
  'class Item:',
  '    """An item."""',
  '',
  '    def size(self) -> int:',
  '        total = 0',
  '        return total',
  '',
  '    def find(self, key: str) -> int:',
  '        """Finds a key."""',
  '        return 0',
  '',
  '',
  'def make() -> Item:',
  '    return Item()',
  '',
  '',
  'class Box:',
  '    def open(self) -> Item:',
  '        return Item()',
  '',
  '',
  'def pack() -> Box:',
  '    return Box()',
  '',
].join('\n');

const user = [
  'from models import Item, make, pack',
  '',
  '/*item*/item = make()',
  'n = item./*find*/find("k")',
  'print(/*cls*/Item)',
  '/*box*/box = pack()',
  'inner = box./*open*/open()',
  '',
].join('\n');

// Edits of models.py that move its definitions and leave its exports as they compare.
const moves = [
  { what: 'a comment line above everything', at: 0, text: '# the shop\n' },
  { what: 'lines in the body of a function above the class', at: models.indexOf('    return 1'), text: '    x = 1\n    y = 2\n' },
  { what: 'a longer docstring of the class', at: models.indexOf('An item.') + 'An item.'.length, text: '\n\n    More about it.\n    ' },
  // Keystrokes in a method's body, which keep the rest of the module: the methods after it move.
  { what: 'a line typed in the body of a method above another', at: models.indexOf('        return total'), text: '        total += 1\n' },
  { what: 'a longer line in the body of a method above another', at: models.indexOf('total = 0') + 'total = 0'.length, text: ' + 0' },
];

const settings = { analysis: { inlayHintDebounceMs: 0 } };
const args = ['--indexing-mode', 'lazy-blocking', '--threads', '2'];

// What the server shows of models.py's definitions from user.py.
async function answers(server, project) {
  const uri = project.uri('user.py');
  const at = (marker) => ({ textDocument: { uri }, position: project.pos('user.py', marker) });
  const out = {};
  for (const marker of ['item', 'find', 'cls', 'box', 'open']) {
    out[`hover ${marker}`] = (await server.request('textDocument/hover', at(marker)))?.contents.value ?? null;
    out[`type definition ${marker}`] = await server.request('textDocument/typeDefinition', at(marker));
    out[`definition ${marker}`] = await server.request('textDocument/definition', at(marker));
  }
  const text = project.text('user.py');
  const range = { start: { line: 0, character: 0 }, end: positionAt(text, text.length) };
  out['inlay hints'] = await server.request('textDocument/inlayHint', { textDocument: { uri }, range });
  return out;
}

describe('definition sites after an edit that moves definitions', () => {
  for (const move of moves) {
    describe(move.what, () => {
      let project;
      let edited;
      let replayed;
      let fresh;
      before(async () => {
        edited = models.slice(0, move.at) + move.text + models.slice(move.at);
        project = makeProject({ 'models.py': models, 'user.py': user });
        const server = await startServer(project, { settings, args });
        try {
          await server.open('models.py');
          await server.open('user.py');
          await answers(server, project);
          await server.connection.sendNotification('textDocument/didChange', {
            textDocument: { uri: project.uri('models.py'), version: 2 },
            contentChanges: [{ range: { start: positionAt(models, move.at), end: positionAt(models, move.at) }, text: move.text }],
          });
          replayed = await answers(server, project);
        } finally {
          await server.shutdown();
        }
        const second = await startServer(project, { settings, args });
        try {
          await second.open('models.py', edited);
          await second.open('user.py');
          fresh = await answers(second, project);
        } finally {
          await second.shutdown();
        }
      });
      after(() => project.cleanup());

      test('the answers are those of a fresh server on the edited text', () => {
        for (const key of Object.keys(fresh)) assert.deepEqual(replayed[key], fresh[key], key);
      });

      test('they name the places in the edited text', () => {
        const line = (needle) => edited.slice(0, edited.indexOf(needle)).split('\n').length;
        const first = (answer) => (Array.isArray(answer) ? answer[0] : answer);
        assert.match(replayed['hover item'], new RegExp(`models\\.py#L${line('class Item')},7\\)`));
        assert.match(replayed['hover find'], /find: /);
        assert.match(replayed['hover find'], /Finds a key\./);
        assert.equal(first(replayed['type definition item']).range.start.line, line('class Item') - 1);
        assert.equal(first(replayed['definition find']).range.start.line, line('def find') - 1);
        const labels = replayed['inlay hints'].flatMap((h) => (Array.isArray(h.label) ? h.label : []));
        const item = labels.find((part) => part.value === 'Item');
        assert.ok(item?.location, JSON.stringify(replayed['inlay hints']));
        assert.equal(item.location.range.start.line, line('class Item') - 1);
        // A class after the edit, which the importer's answers hold as its type.
        assert.match(replayed['hover box'], new RegExp(`models\\.py#L${line('class Box')},7\\)`));
        assert.equal(first(replayed['type definition box']).range.start.line, line('class Box') - 1);
        assert.equal(first(replayed['definition open']).range.start.line, line('def open') - 1);
        const boxLabel = labels.find((part) => part.value === 'Box');
        assert.equal(boxLabel?.location?.range.start.line, line('class Box') - 1);
      });
    });
  }
});
