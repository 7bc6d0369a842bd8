#!/usr/bin/env bash
# The reports as their readers see them, through `torvane check`:
#   scip_project     the report project's index decoded by Debian's protoc against the upstream
#                    schema and compared with a golden text, then read by the npm SCIP bindings
#   scip_rich        a copy of Debian's rich: decodes, and every definition has its symbol and
#                    every reference a defined or external symbol
#   fennick_rich     every module of the run has its facts file, each file is JSON with the
#                    eighteen entries, cross-references into rich name declarations (all
#                    but fallbacks on a locally qualified name, under 1%)
#   developer_django the four developer reports over a copy of Debian's Django: no crash, JSON
#                    (or CSV) that reads back
#   threads          every report of rich byte-identical with --threads 1 and --threads 8
# Usage: end_to_end_test.sh CASE TORVANE SOURCE_DIR
set -euo pipefail
case="$1"
torvane="$2"
src="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
reader="$src/lib/report/scip/reader"
rich=/usr/lib/python3/dist-packages/rich
django=/usr/lib/python3/dist-packages/django

# Runs a check; a run that found errors (1) is fine, anything else is not.
check() {
  local status=0
  "$torvane" check "$@" >"$work/check.log" 2>&1 || status=$?
  if [ "$status" -gt 1 ]; then
    cat "$work/check.log" >&2
    echo "torvane check $* exited with $status" >&2
    exit 1
  fi
}

need_reader() {
  if [ ! -d "$reader/node_modules/@c4312/scip" ]; then
    echo "the SCIP reader is not installed: run scripts/setup" >&2
    exit 1
  fi
}

case "$case" in
scip_project)
  need_reader
  cp -r "$src/lib/report/testdata/project" "$work/proj"
  cd "$work/proj"
  check --threads 1 --report-scip "$work/index.scip" --scip-project-name proj main.py pkg
  protoc --decode=scip.Index --proto_path="$src/lib/report/scip/schema" scip.proto \
    <"$work/index.scip" >"$work/decoded.txt"
  version="$("$torvane" --version | awk '{print $NF}')"
  sed -e "s|file://$work/proj/|file://<root>/|" -e "s|\"$version\"|\"<version>\"|" \
    "$work/decoded.txt" >"$work/decoded.norm"
  golden="$src/lib/report/testdata/scip_index.txt"
  if [ -n "${TORVANE_UPDATE_GOLDEN:-}" ] && [ "${TORVANE_UPDATE_GOLDEN}" != 0 ]; then
    cp "$work/decoded.norm" "$golden"
  fi
  diff -u "$golden" "$work/decoded.norm"
  (cd "$reader" && node check_index.cjs "$work/index.scip" "proj 0.0.0")
  ;;
scip_rich)
  need_reader
  cp -r "$rich" "$work/rich"
  cd "$work"
  check --report-scip "$work/rich.scip" --scip-project-name rich rich
  protoc --decode=scip.Index --proto_path="$src/lib/report/scip/schema" scip.proto \
    <"$work/rich.scip" >/dev/null
  (cd "$reader" && node check_index.cjs "$work/rich.scip" "rich 0.0.0")
  ;;
fennick_rich)
  cp -r "$rich" "$work/rich"
  cd "$work"
  check --report-fennick "$work/facts" rich
  python3 - "$work/facts" "$work/rich" <<'EOF'
import json, os, sys
facts_dir, tree = sys.argv[1:]
sources = [os.path.join(d, f) for d, _, fs in os.walk(tree) for f in fs if f.endswith(".py")]
declared, targets, files, own = set(), [], 0, set()
for name in os.listdir(facts_dir):
    with open(os.path.join(facts_dir, name), encoding="utf-8") as f:
        data = json.load(f)
    files += 1
    assert len(data) == 18 and data[0] == {"schema_id": "f329796272b9314200433ac342cbc15c"}, name
    entries = {e["predicate"]: e["facts"] for e in data[1:]}
    path = entries["src.FileLanguage.1"][0]["key"]["file"]["key"]
    own.add(path)
    for d in entries["python.DeclarationLocation.4"]:
        decl = next(iter(d["key"]["declaration"].values()))["key"]
        declared.add(decl["as_name"]["key"] if "as_name" in decl else decl["name"]["key"])
    for m in entries["python.Module.4"]:
        declared.add(m["key"]["name"]["key"])
    for x in entries["python.xrefs.XRefsByFile.1"][0]["key"]["xrefs"]:
        targets.append((path, x["target"]))
missing_files = [s for s in sources if os.path.relpath(s, os.path.dirname(tree)) not in own]
assert not missing_files, f"modules without a facts file: {missing_files[:5]}"
# A cross-reference whose definition lies in one of rich's files names something declared.
dangling = [(p, t) for p, t in targets
            if t.get("file", {}).get("key", "").startswith("rich/") and t["name"]["key"] not in declared]
print(f"{files} facts files, {len(sources)} modules of rich, {len(targets)} cross-references, "
      f"{len(dangling)} dangling")
for p, t in dangling[:10]:
    print("dangling:", p, t, file=sys.stderr)
# NOTE: a use whose base type the run did not record falls back on its locally qualified name
# (`rich.spinner.Text.from_markup`), which names no declaration; these stay under 1%.
assert len(dangling) * 100 < len(targets), f"{len(dangling)} of {len(targets)} dangling"
EOF
  ;;
developer_django)
  cp -r "$django" "$work/django"
  cd "$work"
  check --debug-info "$work/debug.json" --report-binding-memory "$work/memory.csv" \
    --report-trace "$work/trace.json" --dependency-graph "$work/graph.json" django
  python3 - "$work" <<'EOF'
import csv, json, os, sys
w = sys.argv[1]
debug = json.load(open(os.path.join(w, "debug.json"), encoding="utf-8"))
trace = json.load(open(os.path.join(w, "trace.json"), encoding="utf-8"))
graph = json.load(open(os.path.join(w, "graph.json"), encoding="utf-8"))
rows = list(csv.reader(open(os.path.join(w, "memory.csv"), encoding="utf-8")))
assert rows[0] == ["Module", "Type", "Ctor", "Count", "Size"]
assert len(debug["modules"]) > 500 and len(graph["modules"]) > 500 and len(trace["modules"]) > 500
print(f"debug info {len(debug['modules'])} modules, trace {len(trace['modules'])}, "
      f"graph {len(graph['modules'])}, binding memory {len(rows) - 1} rows")
EOF
  ;;
threads)
  cp -r "$rich" "$work/rich"
  cd "$work"
  for n in 1 8; do
    check --threads "$n" --report-scip "$work/scip.$n" --report-fennick "$work/facts.$n" \
      --debug-info "$work/debug.$n" --report-binding-memory "$work/memory.$n" \
      --report-trace "$work/trace.$n" --dependency-graph "$work/graph.$n" rich
  done
  for r in scip debug memory trace graph; do cmp "$work/$r.1" "$work/$r.8"; done
  diff -r "$work/facts.1" "$work/facts.8" >/dev/null
  echo "identical with 1 and 8 threads"
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
echo "1 passed, 0 failed"
