#!/usr/bin/env bash
# The reports as their readers see them, through `torvane check`:
#   scip_project     the report project's index decoded by Debian's protoc against the upstream
#                    schema and compared with a golden text, then read by the npm SCIP bindings
#   scip_rich        a copy of Debian's rich: decodes, every definition has its symbol, every
#                    reference a defined or external symbol, and reads of `self.<name>` have
#                    their occurrence (all but 1%: attributes that nothing declares)
#   receivers        attribute reads on receivers whose type is inferred (`self`, `cls`, a
#                    call's result, a branch's union): every one has its SCIP occurrence and
#                    its fennick cross-reference, and no cross-reference names an attribute of
#                    a local or of an instance as if it were declared
#   fennick_rich     every module of the run has its facts file, each file is JSON with the
#                    eighteen entries, cross-references into rich name declarations (all
#                    but fallbacks on a locally qualified name, under 1%)
#   developer_django the four developer reports over a copy of Debian's Django: no crash, JSON
#                    (or CSV) that reads back, one entry per checked file
#   threads          every report of rich byte-identical with --threads 1 and --threads 8
#   threads_project  the same on the report projects (a few modules importing each other)
#   unwritable       report directories that cannot be made or written fail cleanly
#   full_disk        every report replaced on a full disk leaves its old file, no temporary one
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
  # Return types are inferred, so that unannotated functions show the inferred one (an async
  # function's awaited result).
  check --threads 1 --infer-return-types checked --check-unannotated-defs true \
    --report-scip "$work/index.scip" --scip-project-name proj main.py pkg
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
  (cd "$reader" && node occurrences.cjs "$work/rich.scip") >"$work/occurrences.json"
  python3 "$src/lib/report/scip/attribute_reads.py" "$work/occurrences.json" "$work" 1
  ;;
receivers)
  need_reader
  cp -r "$src/lib/report/testdata/receivers" "$work/proj"
  cd "$work/proj"
  check --threads 1 --report-scip "$work/index.scip" --scip-project-name proj \
    --report-fennick "$work/facts" app uses.py
  protoc --decode=scip.Index --proto_path="$src/lib/report/scip/schema" scip.proto \
    <"$work/index.scip" >/dev/null
  (cd "$reader" && node check_index.cjs "$work/index.scip" "proj 0.0.0")
  (cd "$reader" && node occurrences.cjs "$work/index.scip") >"$work/occurrences.json"
  python3 "$src/lib/report/scip/attribute_reads.py" --all "$work/occurrences.json" . 0
  python3 - "$work/facts" . <<'EOF'
import ast, json, os, sys
facts_dir, tree = sys.argv[1:]
declared, xrefs = set(), {}
for name in os.listdir(facts_dir):
    with open(os.path.join(facts_dir, name), encoding="utf-8") as f:
        entries = {e["predicate"]: e["facts"] for e in json.load(f)[1:]}
    path = entries["src.FileLanguage.1"][0]["key"]["file"]["key"]
    for d in entries["python.DeclarationLocation.4"]:
        decl = next(iter(d["key"]["declaration"].values()))["key"]
        declared.add(decl["as_name"]["key"] if "as_name" in decl else decl["name"]["key"])
    for x in entries["python.xrefs.XRefsByFile.1"][0]["key"]["xrefs"]:
        xrefs.setdefault(path, []).append(x)
failures = []
for path in ("app/base.py", "app/main.py", "uses.py"):
    data = open(os.path.join(tree, path), "rb").read()
    starts = [0]
    for line in data.split(b"\n"):
        starts.append(starts[-1] + len(line) + 1)
    spans = {}
    for x in xrefs.get(path, []):
        spans.setdefault((x["source"]["start"], x["source"]["length"]), []).append(
            x["target"]["name"]["key"])
    for node in ast.walk(ast.parse(data)):
        if not isinstance(node, ast.Attribute) or not isinstance(node.ctx, ast.Load):
            continue
        end = starts[node.end_lineno - 1] + node.end_col_offset
        names = spans.get((end - len(node.attr), len(node.attr)))
        if not names:
            failures.append(f"{path}:{node.end_lineno}: no cross-reference for .{node.attr}")
            continue
        for n in names:
            # A member is named by the class that defines it; a name made of the receiver's
            # own name (`m.f.<locals>.self.x`, `uses.counter.run`) is declared nowhere.
            owner = n.rsplit(".", 1)[0]
            if n not in declared and owner not in declared:
                failures.append(f"{path}:{node.end_lineno}: .{node.attr} names {n}")
for f in failures:
    print(f, file=sys.stderr)
assert not failures, f"{len(failures)} attribute reads without a declared target"
print(f"every attribute read of the {len(xrefs)} files has a declared target")
EOF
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
# Every checked file has its own entry, those without a module name (scripts, migration
# templates) included.
sources = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(w, "django")) for f in fs
           if f.endswith(".py")]
assert len(debug["modules"]) == len(sources), (len(debug["modules"]), len(sources))
assert len(graph["modules"]) == len(sources), (len(graph["modules"]), len(sources))
print(f"debug info {len(debug['modules'])} modules, trace {len(trace['modules'])}, "
      f"graph {len(graph['modules'])}, binding memory {len(rows) - 1} rows")
EOF
  ;;
threads | threads_project)
  if [ "$case" = threads ]; then
    cp -r "$rich" "$work/rich"
    targets=(rich)
  else
    # Several modules that import each other and the standard library: cross-module answers
    # solved on whichever worker gets there first.
    cp -r "$src/lib/report/testdata/project/." "$work/"
    cp -r "$src/lib/report/corvik/tests/project/app" "$work/app"
    targets=(main.py pkg app)
  fi
  cd "$work"
  for n in 1 8; do
    mkdir -p "$work/out.$n"
    o="$work/out.$n"
    check --threads "$n" --report-scip "$o/scip" --report-fennick "$o/facts" \
      --report-corvik "$o/corvik" --report-duzadi "$o/duzadi" --braskx-include-readable \
      --debug-info "$o/debug" --report-binding-memory "$o/memory" \
      --report-trace "$o/trace" --dependency-graph "$o/graph" "${targets[@]}"
    # The JSON corvik form as well: the project file, the module files and the errors file.
    check --threads "$n" --report-corvik "$o/corvik_json" --report-corvik-format json \
      "${targets[@]}"
  done
  diff -r "$work/out.1" "$work/out.8"
  echo "identical with 1 and 8 threads"
  ;;
unwritable)
  # A report directory that cannot be made or written: the command fails with a message naming
  # the path, leaves no temporary file, and a report that stopped half-way has no project
  # file (corvik) or index (braskx).
  cp -r "$src/lib/report/testdata/project/." "$work/"
  cd "$work"
  touch "$work/plain"
  fails() {
    local expected="$1"
    shift
    local status=0
    "$torvane" check --summary=none --output-format omit-errors "$@" main.py pkg \
      >"$work/check.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -qF "$expected" "$work/check.log"; then
      cat "$work/check.log" >&2
      echo "torvane check $* exited with $status, expected a failure with: $expected" >&2
      exit 1
    fi
  }
  for option in --report-corvik --report-fennick --report-duzadi; do
    fails "When creating directory \`$work/plain\`: Not a directory" "$option" "$work/plain"
    fails "When creating directory \`$work/plain/r\`: Not a directory" "$option" "$work/plain/r"
  done
  fails "\`$work/plain/r\`" --report-scip "$work/plain/r"
  fails "When writing file \`$work/plain/r\`" --debug-info "$work/plain/r"
  # A module's file that cannot be created (a directory stands in its way).
  check --threads 1 --report-corvik "$work/c0" --report-corvik-format json \
    --report-duzadi "$work/d0" --report-fennick "$work/f0" main.py pkg
  name="$(cd "$work/c0/call_graphs" && ls | grep '^main:')"
  mkdir -p "$work/c1/call_graphs/$name" "$work/d1/types/main.json"
  fails "Failed to write call_graphs file \`$work/c1/call_graphs/$name\`: failed to rename the temporary file into place: Is a directory" \
    --report-corvik "$work/c1" --report-corvik-format json
  test ! -e "$work/c1/torvane.corvik.json"
  fails "When writing file \`$work/d1/types/main.json\`" --report-duzadi "$work/d1"
  test ! -e "$work/d1/index.json"
  # A module file that cannot be written ends the command (1), not the process (101), and
  # says which report it was.
  status=0
  "$torvane" check --summary=none --output-format omit-errors --report-duzadi "$work/d1" \
    main.py pkg >"$work/check.log" 2>&1 || status=$?
  if [ "$status" -ne 1 ] || ! grep -qF "Failed to write DuzadI module report: When writing file" \
    "$work/check.log"; then
    cat "$work/check.log" >&2
    echo "an unwritable braskx module file exited with $status" >&2
    exit 1
  fi
  facts="$(grep -l '"main.py"' "$work"/f0/*.json | head -1)"
  mkdir -p "$work/f1/$(basename "$facts")"
  fails "When writing file \`$work/f1/$(basename "$facts")\`" --report-fennick "$work/f1"
  if find "$work" -name '*.tmp*' | grep -q .; then
    find "$work" -name '*.tmp*' >&2
    exit 1
  fi
  ;;
full_disk)
  # Every report file replaced while the disk fills (writes capped by the file-size limit, its
  # signal ignored so that writes fail as on a full disk): the command fails, each old file is
  # left as it was, and no temporary file is left behind.
  cp -r "$src/lib/report/testdata/project/." "$work/"
  cd "$work"
  printf 'preset = "default"\n' >torvane.toml
  reports=(-o "json:$work/out/errors.json" -o "full-text:$work/out/errors.txt"
    -o "sarif:$work/out/errors.sarif" --report-timings "$work/out/timings.csv"
    --report-demand-tree "$work/out/demand.json" --report-scip "$work/out/index.scip"
    --debug-info "$work/out/debug.json" --report-trace "$work/out/trace.json"
    --report-binding-memory "$work/out/memory.json" --dependency-graph "$work/out/deps.json"
    --report-corvik "$work/out/corvik" --report-fennick "$work/out/fennick")
  mkdir -p out
  check --threads 1 "${reports[@]}" main.py pkg
  cp -r out before
  # More to write than before, so that every report outgrows the cap.
  for i in $(seq 1 200); do
    printf 'def f(x: int) -> list[int]:\n    return [x]\ny: int = "a"\n' >"pkg/g$i.py"
  done
  i=0
  while [ "$i" -lt "${#reports[@]}" ]; do
    option="${reports[$i]}" value="${reports[$((i + 1))]}"
    i=$((i + 2))
    status=0
    (trap '' XFSZ; ulimit -f 8; "$torvane" check --threads 1 --summary=none \
      "$option" "$value" main.py pkg >/dev/null 2>"$work/check.log") ||
      status=$?
    if [ "$status" -eq 0 ] || ! grep -q "File too large" "$work/check.log"; then
      cat "$work/check.log" >&2
      echo "$option $value on a full disk exited with $status, expected a failure" >&2
      exit 1
    fi
  done
  # Each file that was there is as it was, or whole (under the cap): none stops part-way at it.
  # The corvik project file alone goes when a run starts: a report without it is incomplete.
  for f in $(cd before && find . -type f); do
    case "$f" in ./corvik/torvane.corvik.*) [ -e "out/$f" ] || continue ;; esac
    if ! cmp -s "before/$f" "out/$f" && [ "$(stat -c %s "out/$f")" -ge 8192 ]; then
      echo "left part-written on a full disk: $f" >&2
      exit 1
    fi
  done
  if find "$work" -name '*.tmp*' -o -name '*.partial' | grep -q .; then
    find "$work" -name '*.tmp*' -o -name '*.partial' >&2
    exit 1
  fi
  # Killed at any point, a report is the old one or a whole new one. (A kill can land between
  # linking a new file aside and renaming it over the old one, which leaves the hidden
  # temporary: nothing a killed process does can prevent that, so it is not checked here.)
  cp out/errors.json old.json
  for delay in 0.05 0.1 0.2 0.3 0.4 0.6; do
    "$torvane" check --threads 1 -o "json:$work/out/errors.json" --report-scip "$work/out/index.scip" \
      main.py pkg >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if ! cmp -s old.json out/errors.json && ! python3 -m json.tool out/errors.json >/dev/null; then
      echo "a killed run left a torn errors.json after ${delay}s" >&2
      exit 1
    fi
  done
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
echo "1 passed, 0 failed"
