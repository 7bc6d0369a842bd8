#!/usr/bin/env python3
"""Checks the call graphs and expression types of the corvik report against expected records.

Usage: corpus_check.py TORVANE SCHEMA CORPUS_DIR [TOPIC...]

Each `TOPIC.py` of CORPUS_DIR is a module of one project; `TOPIC.expected` beside it holds the
records its report must carry, one function after another:

    == F:1 f                         a function of the module: its id and name
    7:5-7:10 Call call=[Function m.g]
    -- types F:1                     the function's expression types: location and type text
    7:7-7:8 int
    -- captured F:1                  the variables of other functions it captures
    m.outer:x
    -- class field functions         the class fields the definitions count as functions
    CF:0:0 handler

Every function of the module's call graphs and type-of-expressions files must be listed, with
all of its entries. The project is reported once in JSON and once in Cap'n Proto; the two must
carry the same records (compared by ids, as `decode_compare.py` does), and the records are
then rendered with the names the JSON report gives each id and compared with the expected
text. A difference names the module, the function and the expression.
"""

import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import decode_compare as dc  # noqa: E402


def expression_c(e):
    kind = next(iter(e))
    body = e[kind]
    if kind == "return":
        return ("Return", [dc.call_target_c(t) for t in body.get("targets", [])],
                [a[0].upper() + a[1:] for a in body.get("arguments", [])])
    if kind == "formatStringStringify":
        u = body.get("unresolved", {})
        reason = None
        if u.get("present", 0):
            r = u.get("reason", "lambdaArgument")
            reason = r[0].upper() + r[1:]
        return ("FormatStringStringify", [dc.call_target_c(t) for t in body.get("targets", [])],
                reason)
    return dc.expression_c(e)


def expression_j(e):
    kind = next(iter(e))
    body = e[kind]
    if kind == "Return":
        return ("Return", [dc.call_target_j(t) for t in body.get("targets", [])],
                list(body.get("arguments", [])))
    if kind == "FormatStringStringify":
        return ("FormatStringStringify", [dc.call_target_j(t) for t in body.get("targets", [])],
                dc.reason_j(body))
    return dc.expression_j(e)


class Names:
    """The names the JSON report gives each function and class id."""

    def __init__(self):
        self.functions = {}
        self.classes = {}

    def learn(self, value):
        if isinstance(value, dict):
            if "function_id" in value and "function_name" in value and "module_id" in value:
                self.functions[(value["module_id"], value["function_id"])] = \
                    "%s.%s" % (value["module_name"], value["function_name"])
            if "class_id" in value and "class_name" in value and "module_id" in value:
                self.classes[(value["module_id"], value["class_id"])] = value["class_name"]
            for v in value.values():
                self.learn(v)
        elif isinstance(value, list):
            for v in value:
                self.learn(v)


RECEIVER_TEXT = {0: " cls", 1: " obj", 2: ""}
SCALAR_TEXT = ("bool", "int", "float", "enum")


def render_target(t, names):
    (kind, ref), receiver, dunder, cref, is_cm, is_sm, rt = t
    text = kind if ref is None else "%s %s" % (kind, names.functions.get(ref, "%s:%s" % ref))
    if cref is not None:
        text += " recv=" + names.classes.get(cref, "%s:%s" % cref)
    text += RECEIVER_TEXT[receiver]
    if dunder:
        text += " dunder"
    if is_cm:
        text += " classmethod"
    if is_sm:
        text += " static"
    if any(rt):
        text += " ret=" + ",".join(n for n, on in zip(SCALAR_TEXT, rt) if on)
    return text


def render_targets(ts, names):
    return "[" + "; ".join(render_target(t, names) for t in ts) + "]"


def render_callees(c, names):
    parts = []
    for field in ("call", "init", "new"):
        if c[field]:
            parts.append("%s=%s" % (field, render_targets(c[field], names)))
    for index, targets, reason in c["hop"]:
        text = "hop%d=%s" % (index, render_targets(targets, names))
        if reason:
            text += "!" + reason
        parts.append(text)
    if c["unresolved"]:
        parts.append("unresolved=" + c["unresolved"])
    return " ".join(parts)


def render_expression(e, names):
    kind = e[0]
    if kind == "Call":
        return ("Call " + render_callees(e[1], names)).rstrip()
    if kind == "Identifier":
        text = "Identifier " + render_callees(e[1], names)
        if e[2]:
            text += " globals=[%s]" % ", ".join(g for _, g in e[2])
        if e[3]:
            text += " captured=[%s]" % ", ".join(
                "%s:%s" % (names.functions.get(f, "%s:%s" % f), n) for f, n in e[3])
        return " ".join(text.split())
    if kind == "AttributeAccess":
        text = "AttributeAccess " + render_callees(e[1], names)
        if e[2]:
            text += " setters=" + render_targets(e[2], names)
        if e[3]:
            text += " getters=" + render_targets(e[3], names)
        if e[4]:
            text += " globals=[%s]" % ", ".join(g for _, g in e[4])
        if e[5]:
            text += " is_attribute"
        return " ".join(text.split())
    if kind == "Return":
        return "Return %s %s" % (render_targets(e[1], names), ",".join(e[2]))
    if kind == "FormatStringStringify":
        text = "FormatStringStringify " + render_targets(e[1], names)
        return text + (" unresolved=" + e[2] if e[2] else "")
    display = {"define": "Define", "formatStringArtificial": "FormatStringArtificial"}
    return "%s %s" % (display.get(kind, kind), render_targets(e[1], names))


def parse_expected(path):
    """Function id -> (name, {key: text}, {location: type}) from an expected file."""
    out = {}
    current = None
    section = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("== "):
                fid, _, name = line[3:].partition(" ")
                current = out.setdefault(fid, [name, {}, {}])
                section = "graph"
            elif line.strip() == "-- globals":
                current = out.setdefault("globals", [None, {}, {}])
                section = "types"
            elif line.strip() == "-- class field functions":
                current = out.setdefault("class_fields", [None, {}, {}])
                section = "types"
            elif line.startswith("-- captured "):
                fid = line[len("-- captured "):].strip()
                current = out.setdefault("captured", [None, {}, {}])[2].setdefault(fid, {})
                section = "captured"
            elif line.startswith("-- types "):
                fid = line[len("-- types "):].strip()
                current = out.setdefault(fid, [None, {}, {}])
                section = "types"
            elif current is None:
                raise SystemExit("%s:%d: a record before any `== FUNCTION` line" % (path, number))
            elif section == "captured":
                current[line.strip()] = True
            else:
                key, _, text = line.partition(" ")
                (current[1] if section == "graph" else current[2])[key] = text.strip()
    return out


def function_names(definitions):
    names = {"MTL": "$toplevel"}
    for fid, d in definitions["function_definitions"].items():
        names[fid] = d["name"]
    for fid in list(names):
        if fid.startswith("F:"):
            names["FDT:" + fid[2:]] = names[fid]
    return names


def name_of(names, fid):
    if fid.startswith("CTL:"):
        return "$class_toplevel"
    return names.get(fid, "?")


def main():
    args = [a for a in sys.argv[1:] if a != "--print"]
    printing = len(args) != len(sys.argv) - 1
    torvane, schema, corpus = args[:3]
    topics = args[3:] or sorted(n[:-3] for n in os.listdir(corpus) if n.endswith(".py"))
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        project = os.path.join(tmp, "project")
        os.makedirs(project)
        with open(os.path.join(project, "torvane.toml"), "w") as f:
            f.write('project-includes = ["*.py"]\npython-version = "3.12"\n')
        for topic in topics:
            shutil.copy(os.path.join(corpus, topic + ".py"), project)
        out = {fmt: os.path.join(tmp, fmt) for fmt in ("json", "capnp")}
        for fmt, path in out.items():
            dc.run_report(torvane, project, path, fmt)
        # Every callee names a function the report defines, when its module has definitions.
        defined = {}
        for n in os.listdir(os.path.join(out["json"], "definitions")):
            with open(os.path.join(out["json"], "definitions", n), encoding="utf-8") as f:
                d = json.load(f)
            defined[d["module_id"]] = set(d["function_definitions"])
        for topic in topics:
            def fail(message, topic=topic):
                failures.append("%s: %s" % (topic, message))

            def find(kind, ext):
                directory = os.path.join(out[ext], kind)
                for n in os.listdir(directory):
                    if n.startswith(topic + ":"):
                        return os.path.join(directory, n)
                return None

            paths = {(kind, ext): find(kind, ext)
                     for kind in ("definitions", "call_graphs", "type_of_expressions")
                     for ext in ("json", "capnp")}
            if not all(paths.values()):
                fail("the report has no files for the module")
                continue
            docs = {}
            for kind in ("definitions", "call_graphs", "type_of_expressions"):
                with open(paths[(kind, "json")], encoding="utf-8") as f:
                    docs[kind] = json.load(f)
            names = Names()
            names.learn(docs)
            for (mid, fid), name in sorted(names.functions.items()):
                if mid in defined and fid not in defined[mid]:
                    fail("callee %s (%s) names no function of its module's definitions"
                         % (fid, name))
            fnames = function_names(docs["definitions"])
            graphs_c = dc.decode(schema, "CallGraphs", paths[("call_graphs", "capnp")])
            types_c = dc.decode(schema, "TypeOfExpressions", paths[("type_of_expressions", "capnp")])
            graphs = {
                "json": {fid: {k: expression_j(v) for k, v in g.items()}
                         for fid, g in docs["call_graphs"]["call_graphs"].items()},
                "capnp": {g["functionId"]: {e["expressionIdentifier"]: expression_c(e["callees"])
                                            for e in g.get("expressions", [])}
                          for g in graphs_c.get("callGraphs", [])},
            }
            types = {
                "json": {fid: {l: v["type_table"][i]["string"] for l, i in v["locations"].items()}
                         for fid, v in docs["type_of_expressions"]["functions"].items()},
                "capnp": {f["functionId"]: {dc.loc(l["location"]):
                                            f.get("typeTable", [])[l.get("typeIndex", 0)].get("string", "")
                                            for l in f.get("locations", [])}
                          for f in types_c.get("functions", [])},
            }
            if graphs["json"] != graphs["capnp"]:
                for fid in sorted(set(graphs["json"]) | set(graphs["capnp"])):
                    gj, gc = graphs["json"].get(fid), graphs["capnp"].get(fid)
                    if gj is None or gc is None:
                        fail("callable %s is in one encoding only" % fid)
                        continue
                    for key in sorted(set(gj) | set(gc)):
                        if gj.get(key) != gc.get(key):
                            fail("callable %s (%s), expression %s: JSON %r, Cap'n Proto %r"
                                 % (fid, name_of(fnames, fid), key, gj.get(key), gc.get(key)))
            if types["json"] != types["capnp"]:
                fail("the expression types differ between the encodings: JSON %r, Cap'n Proto %r"
                     % (types["json"], types["capnp"]))
            defs_c = dc.decode(schema, "Definitions", paths[("definitions", "capnp")])
            dc.compare_definitions(defs_c, docs["definitions"], lambda what, got, want: None
                                   if got == want else fail("definitions differ between the "
                                                            "encodings: %s" % what))
            if printing:
                print("### %s" % topic)
                fields = sorted((fid, d["name"]) for fid, d in
                                docs["definitions"]["function_definitions"].items()
                                if fid.startswith("CF:"))
                if fields:
                    print("-- class field functions")
                    for fid, name in fields:
                        print("%s %s" % (fid, name))
                for fid in sorted(graphs["json"]):
                    print("== %s %s" % (fid, name_of(fnames, fid)))
                    for k, v in sorted(graphs["json"][fid].items()):
                        print("%s %s" % (k, render_expression(v, names)))
                    if types["json"].get(fid):
                        print("-- types %s" % fid)
                        for k, v in sorted(types["json"][fid].items()):
                            print("%s %s" % (k, v.replace("\n", "\\n")))
                    captured = docs["definitions"]["function_definitions"].get(fid, {}).get(
                        "captured_variables", [])
                    if captured:
                        print("-- captured %s" % fid)
                        for c in captured:
                            outer = c["outer_function"]
                            print("%s.%s:%s" % (outer["module_name"], outer["function_name"],
                                                c["name"]))
                continue
            expected = parse_expected(os.path.join(corpus, topic + ".expected"))
            # The class fields the module's definitions count as functions, by id and name.
            want_fields = expected.pop("class_fields", [None, {}, {}])[2]
            got_fields = {fid: d["name"]
                          for fid, d in docs["definitions"]["function_definitions"].items()
                          if fid.startswith("CF:")}
            for key in sorted(set(got_fields) | set(want_fields)):
                checked += 1
                if got_fields.get(key) != want_fields.get(key):
                    fail("class field function %s: expected %s, got %s"
                         % (key, want_fields.get(key, "(none)"), got_fields.get(key, "(none)")))
            want_globals = expected.pop("globals", [None, {}, {}])[2]
            got_globals = {n: v.get("type", {}).get("string", "(no type)")
                           for n, v in docs["definitions"]["global_variables"].items()}
            for key in sorted(set(got_globals) | set(want_globals)):
                checked += 1
                if got_globals.get(key) != want_globals.get(key):
                    fail("global variable %s: expected %s, got %s"
                         % (key, want_globals.get(key, "(none)"), got_globals.get(key, "(none)")))
            # The variables of other functions each definition captures.
            want_captured = expected.pop("captured", [None, {}, {}])[2]
            got_captured = {}
            for fid, d in docs["definitions"]["function_definitions"].items():
                for c in d.get("captured_variables", []):
                    outer = c["outer_function"]
                    got_captured.setdefault(fid, {})[
                        "%s.%s:%s" % (outer["module_name"], outer["function_name"], c["name"])] = True
            for fid in sorted(set(got_captured) | set(want_captured)):
                checked += 1
                if got_captured.get(fid, {}) != want_captured.get(fid, {}):
                    fail("captured variables of callable %s (%s): expected %s, got %s"
                         % (fid, name_of(fnames, fid), sorted(want_captured.get(fid, {})),
                            sorted(got_captured.get(fid, {}))))
            got_graph_ids = set(graphs["json"])
            want_graph_ids = {fid for fid, v in expected.items() if v[0] is not None}
            for fid in sorted(got_graph_ids - want_graph_ids):
                fail("callable %s (%s) has a call graph the expected records do not list: %s"
                     % (fid, name_of(fnames, fid),
                        {k: render_expression(v, names) for k, v in graphs["json"][fid].items()}))
            for fid in sorted(want_graph_ids - got_graph_ids):
                fail("callable %s (%s) has no call graph" % (fid, expected[fid][0]))
            for fid in sorted(got_graph_ids & want_graph_ids):
                name = expected[fid][0]
                if name != name_of(fnames, fid):
                    fail("callable %s is named %s, expected %s" % (fid, name_of(fnames, fid), name))
                got = {k: render_expression(v, names) for k, v in graphs["json"][fid].items()}
                want = expected[fid][1]
                for key in sorted(set(got) | set(want)):
                    checked += 1
                    if got.get(key) != want.get(key):
                        fail("callable %s (%s), expression %s:\n    expected: %s\n    got:      %s"
                             % (fid, name, key, want.get(key, "(no entry)"),
                                got.get(key, "(no entry)")))
            for fid, (_, _, want) in sorted(expected.items()):
                if not want and fid not in types["json"]:
                    continue
                got = {k: v.replace("\n", "\\n") for k, v in types["json"].get(fid, {}).items()}
                for key in sorted(set(got) | set(want)):
                    checked += 1
                    if got.get(key) != want.get(key):
                        fail("types of callable %s, expression %s: expected %s, got %s"
                             % (fid, key, want.get(key, "(none)"), got.get(key, "(none)")))
            for fid in sorted(set(types["json"]) - set(expected)):
                if types["json"][fid]:
                    fail("callable %s has expression types the expected records do not list: %r"
                         % (fid, types["json"][fid]))
    for f in failures:
        print("FAIL " + f)
    print("%d records checked, %d differences" % (checked, len(failures)))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
