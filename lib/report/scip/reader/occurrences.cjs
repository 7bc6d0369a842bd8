// Prints the occurrences of a SCIP index as JSON: for every document's relative path, a list
// of [start line, start character, end line, end character, symbol, roles].
"use strict";
const fs = require("fs");
const { fromBinary } = require("@bufbuild/protobuf");
const { IndexSchema } = require("@c4312/scip");

const index = fromBinary(IndexSchema, fs.readFileSync(process.argv[2]));
const out = {};
for (const doc of index.documents) {
  out[doc.relativePath] = doc.occurrences.map((o) => {
    const r = o.range;
    const [sl, sc, el, ec] = r.length === 3 ? [r[0], r[1], r[0], r[2]] : r;
    return [sl, sc, el, ec, o.symbol, o.symbolRoles];
  });
}
process.stdout.write(JSON.stringify(out));
