// Reads a SCIP index with the protobuf bindings of the npm registry's @c4312/scip and checks
// that it is complete: every global definition has its symbol information, and every
// reference points at a symbol the index defines or at a symbol of another package. Prints
// one line of counts and exits 1 on the first kind of failure it finds.
"use strict";
const fs = require("fs");
const { fromBinary } = require("@bufbuild/protobuf");
const { IndexSchema } = require("@c4312/scip");

const [file, projectPackage] = process.argv.slice(2);
const index = fromBinary(IndexSchema, fs.readFileSync(file));
const failures = [];
const fail = (msg) => {
  if (failures.length < 20) console.error(msg);
  failures.push(msg);
};

const defined = new Set();
for (const doc of index.documents) {
  for (const occ of doc.occurrences) {
    if (occ.symbolRoles & 1 && !occ.symbol.startsWith("local ")) defined.add(occ.symbol);
  }
}
let references = 0;
let definitions = 0;
for (const doc of index.documents) {
  const infos = new Set(doc.symbols.map((s) => s.symbol));
  const localDefs = new Set();
  for (const occ of doc.occurrences) {
    if (occ.symbolRoles & 1 && occ.symbol.startsWith("local ")) localDefs.add(occ.symbol);
  }
  for (const occ of doc.occurrences) {
    if (occ.range.length !== 3 && occ.range.length !== 4) {
      fail(`${doc.relativePath}: range of ${occ.symbol} has ${occ.range.length} numbers`);
    }
    if (occ.symbolRoles & 1) {
      definitions++;
      if (!occ.symbol.startsWith("local ") && !infos.has(occ.symbol)) {
        fail(`${doc.relativePath}: definition ${occ.symbol} has no symbol information`);
      }
      continue;
    }
    references++;
    if (occ.symbol.startsWith("local ")) {
      if (!localDefs.has(occ.symbol)) {
        fail(`${doc.relativePath}: reference to ${occ.symbol} undefined in the document`);
      }
      continue;
    }
    const external = projectPackage && !occ.symbol.startsWith(`scip-python python ${projectPackage} `);
    if (!external && !defined.has(occ.symbol)) {
      fail(`${doc.relativePath}: reference to ${occ.symbol} defined nowhere in the index`);
    }
  }
}
console.log(
  `documents ${index.documents.length}, definitions ${definitions}, references ${references}, ` +
    `tool ${index.metadata.toolInfo.name}`,
);
console.log(`${failures.length === 0 ? 1 : 0} passed, ${failures.length === 0 ? 0 : 1} failed`);
process.exit(failures.length === 0 ? 0 : 1);
