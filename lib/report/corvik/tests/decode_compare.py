#!/usr/bin/env python3
"""Checks the Cap'n Proto corvik report against the JSON report of the same run.

Usage: decode_compare.py TORVANE SCHEMA PROJECT_DIR

Runs `torvane check --report-corvik` over PROJECT_DIR twice, once per format, decodes every
Cap'n Proto file with Debian's `capnp decode` against SCHEMA, and compares each record with
the JSON file of the same name: the same modules, functions, classes, variables, types,
expressions and call targets, field by field. Prints "N passed, N failed".
"""

import json
import os
import re
import subprocess
import sys
import tempfile

# ---- A reader of the text form `capnp decode --short` prints.

TOKEN = re.compile(r'\s*(?:(\()|(\))|(\[)|(\])|(=)|(,)|("(?:[^"\\]|\\.)*")|([-+]?[0-9][0-9a-zA-Z.+-]*)|([A-Za-z_][A-Za-z0-9_]*))')


def unescape(text):
    out, i = [], 0
    body = text[1:-1]
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        simple = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "b": "\b",
                  "f": "\f", "v": "\v", "a": "\a", "0": "\0"}
        if n == "x":
            out.append(chr(int(body[i + 2:i + 4], 16)))
            i += 4
        elif n in simple:
            out.append(simple[n])
            i += 2
        else:
            out.append(n)
            i += 2
    # Text is UTF-8; the printer escapes bytes individually.
    return "".join(out).encode("latin-1", "surrogateescape").decode("utf-8", "replace") \
        if any(ord(ch) > 127 for ch in out) else "".join(out)


def parse_text(text):
    tokens = []
    pos = 0
    end = len(text.rstrip())
    while pos < end:
        m = TOKEN.match(text, pos)
        if not m:
            raise ValueError("cannot read capnp text at %r" % text[pos:pos + 40])
        pos = m.end()
        tokens.append((m.lastindex - 1, m.group(m.lastindex)))
    index = [0]

    def peek():
        return tokens[index[0]] if index[0] < len(tokens) else (None, None)

    def take():
        t = tokens[index[0]]
        index[0] += 1
        return t

    def value():
        kind, tok = take()
        if kind == 0:  # struct
            fields = {}
            if peek()[0] == 1:
                take()
                return fields
            while True:
                _, name = take()
                assert take()[0] == 4
                fields[name] = value()
                k, _ = take()
                if k == 1:
                    return fields
                assert k == 5
        if kind == 2:  # list
            items = []
            if peek()[0] == 3:
                take()
                return items
            while True:
                items.append(value())
                k, _ = take()
                if k == 3:
                    return items
                assert k == 5
        if kind == 6:
            return unescape(tok)
        if kind == 7:
            return float(tok) if any(c in tok for c in ".e") and not tok.startswith("0x") else int(tok, 0)
        if tok in ("true", "false"):
            return tok == "true"
        return tok  # enumerant or void

    return value()


def decode_all(schema, root, paths):
    """Decodes the files in one `capnp decode` run: it reads a stream of framed messages and
    prints each on its own line."""
    stream = b""
    for path in paths:
        with open(path, "rb") as f:
            stream += f.read()
    out = subprocess.run(["capnp", "decode", "--short", schema, root], input=stream,
                         capture_output=True, check=True)
    lines = [l for l in out.stdout.decode("utf-8", "surrogateescape").splitlines() if l.strip()]
    assert len(lines) == len(paths), "one message per file: %d for %d" % (len(lines), len(paths))
    return [parse_text(line) for line in lines]


def decode(schema, root, path):
    return decode_all(schema, root, [path])[0]


# ---- One normal form for both encodings.

def loc(c):
    return "%d:%d-%d:%d" % (c.get("startLine", 0), c.get("startColumn", 0), c.get("endLine", 0),
                            c.get("endColumn", 0))


def camel(name):
    return re.sub(r"([A-Z])", lambda m: "_" + m.group(1).lower(), name)


def fref_c(f):
    return (f.get("moduleId", 0), f.get("functionId"))


def fref_j(f):
    return (f["module_id"], f["function_id"])


def cref_c(c):
    return (c.get("moduleId", 0), c.get("classId", 0))


def cref_j(c):
    return (c["module_id"], c["class_id"])


SCALARS = ("is_bool", "is_int", "is_float", "is_enum")


def ctype_c(t):
    s = t.get("scalar", {})
    names = t.get("classNames")
    classes = [(cref_c(e.get("class", {})), [int(m) for m in e.get("modifiers", [])])
               for e in names.get("classes", [])] if names else []
    return (t.get("string", ""), tuple(bool(s.get(camel_back(k), False)) for k in SCALARS),
            classes, bool(names.get("isExhaustive", False)) if names else False)


MODIFIERS = ["Optional", "Coroutine", "Awaitable", "TypeVariableBound", "TypeVariableConstraint",
             "Type"]


def ctype_j(t):
    names = t.get("class_names")
    classes = [(cref_j(e["class"]), [MODIFIERS.index(m) for m in e.get("modifiers", [])])
               for e in names["classes"]] if names else []
    return (t["string"], tuple(bool(t.get(k, False)) for k in SCALARS), classes,
            bool(names.get("is_exhaustive", False)) if names else False)


def camel_back(snake):
    parts = snake.split("_")
    return parts[0] + "".join(p.title() for p in parts[1:])


def parent_c(p):
    if "function" in p:
        return ("Function", p["function"])
    if "class" in p:
        return ("Class", p["class"])
    return ("TopLevel", 0)


def parent_j(p):
    if p == "TopLevel":
        return ("TopLevel", 0)
    if "Function" in p:
        return ("Function", p["Function"]["func_def_index"])
    return ("Class", p["Class"]["class_id"])


def target_c(t):
    for k in ("function", "overrides"):
        if k in t:
            return (k.title(), fref_c(t[k]))
    return ("FormatString", None)


def target_j(t):
    if t == "FormatString":
        return ("FormatString", None)
    k = next(iter(t))
    return (k, fref_j(t[k]))


def sig_c(s):
    p = s.get("parameters", {})
    if "list" in p:
        params = []
        for par in p["list"]:
            kind = next(iter(par))
            body = par[kind]
            params.append((kind[0].upper() + kind[1:], body.get("name"),
                           ctype_c(body.get("annotation", {})), bool(body.get("required", False))))
        ps = ("List", params)
    else:
        ps = ("Ellipsis" if "ellipsis" in p else "ParamSpec", [])
    return (ps, ctype_c(s.get("returnAnnotation", {})))


def sig_j(s):
    p = s["parameters"]
    if isinstance(p, dict):
        params = []
        for par in p["List"]:
            kind = next(iter(par))
            body = par[kind]
            params.append((kind, body.get("name"), ctype_j(body["annotation"]),
                           bool(body.get("required", False))))
        ps = ("List", params)
    else:
        ps = (p, [])
    return (ps, ctype_j(s["return_annotation"]))


def decorators_c(ds):
    return sorted((loc(d["location"]), [target_c(t) for t in d.get("targets", [])]) for d in ds)


def decorators_j(ds):
    return sorted((k, [target_j(t) for t in v]) for k, v in ds.items())


def function_c(f):
    return {
        "name": f.get("name"), "name_location": loc(f["nameLocation"]) if "nameLocation" in f else None,
        "parent": parent_c(f.get("parent", {})),
        "flags": tuple(bool(f.get(k, False)) for k in ("isOverload", "isStaticmethod", "isClassmethod",
                                                      "isPropertyGetter", "isPropertySetter", "isStub",
                                                      "isDefStatement")),
        "defining_class": cref_c(f["definingClass"]) if "definingClass" in f else None,
        "signatures": [sig_c(s) for s in f.get("undecoratedSignatures", [])],
        "captured": [(fref_c(c["outerFunction"]), c["name"]) for c in f.get("capturedVariables", [])],
        "decorators": decorators_c(f.get("decoratorCallees", [])),
        "overridden": fref_c(f["overriddenBaseMethod"]) if "overriddenBaseMethod" in f else None,
    }


def function_j(f):
    return {
        "name": f["name"], "name_location": f.get("name_location"), "parent": parent_j(f["parent"]),
        "flags": tuple(bool(f.get(k, False)) for k in ("is_overload", "is_staticmethod", "is_classmethod",
                                                      "is_property_getter", "is_property_setter",
                                                      "is_stub")) + (f.get("is_def_statement", True),),
        "defining_class": cref_j(f["defining_class"]) if "defining_class" in f else None,
        "signatures": [sig_j(s) for s in f["undecorated_signatures"]],
        "captured": [(fref_j(c["outer_function"]), c["name"]) for c in f.get("captured_variables", [])],
        "decorators": decorators_j(f.get("decorator_callees", {})),
        "overridden": fref_j(f["overridden_base_method"]) if "overridden_base_method" in f else None,
    }


DECLARATIONS = ["absent", "declaredByAnnotation", "declaredWithoutAnnotation", "assignedInBody",
                "definedWithoutAssign", "definedInMethod"]


def class_c(c):
    mro = c.get("mro", {})
    return {
        "class_id": c.get("classId", 0), "name": c.get("name"), "name_location": loc(c["nameLocation"]),
        "bases": [cref_c(b) for b in c.get("bases", [])],
        "mro": [cref_c(m) for m in mro["resolved"]] if "resolved" in mro else "Cyclic",
        "parent": parent_c(c.get("parent", {})),
        "flags": tuple(bool(c.get(k, False)) for k in ("isSynthesized", "isDataclass", "isNamedTuple",
                                                      "isTypedDict")),
        "fields": sorted((f["name"], ctype_c(f.get("type", {})), f.get("explicitAnnotation"),
                          loc(f["location"]) if "location" in f else None,
                          DECLARATIONS.index(f.get("declarationKind", "absent")))
                         for f in c.get("fields", [])),
        "decorators": decorators_c(c.get("decoratorCallees", [])),
    }


def class_j(c):
    kinds = ["DeclaredByAnnotation", "DeclaredWithoutAnnotation", "AssignedInBody",
             "DefinedWithoutAssign", "DefinedInMethod"]
    return {
        "class_id": c["class_id"], "name": c["name"], "name_location": c["name_location"],
        "bases": [cref_j(b) for b in c.get("bases", [])],
        "mro": [cref_j(m) for m in c["mro"]["Resolved"]] if c["mro"] != "Cyclic" else "Cyclic",
        "parent": parent_j(c["parent"]),
        "flags": tuple(bool(c.get(k, False)) for k in ("is_synthesized", "is_dataclass", "is_named_tuple",
                                                      "is_typed_dict")),
        "fields": sorted((name, ctype_j(f["type"]), f.get("explicit_annotation"), f.get("location"),
                          kinds.index(f["declaration_kind"]) + 1 if "declaration_kind" in f else 0)
                         for name, f in c.get("fields", {}).items()),
        "decorators": decorators_j(c.get("decorator_callees", {})),
    }


RECEIVERS = ["trueWithClassReceiver", "trueWithObjectReceiver", "false"]
JSON_RECEIVERS = ["TrueWithClassReceiver", "TrueWithObjectReceiver"]
REASONS = ["LambdaArgument", "UnexpectedTorvaneTarget", "EmptyTorvaneCallTarget", "UnknownClassField",
           "ClassFieldOnlyExistInObject", "UnsupportedFunctionTarget", "UnexpectedDefiningClass",
           "UnexpectedInitMethod", "UnexpectedNewMethod", "UnexpectedCalleeExpression",
           "UnresolvedMagicDunderAttr", "UnresolvedMagicDunderAttrDueToNoBase",
           "UnresolvedMagicDunderAttrDueToNoAttribute", "Mixed"]


def call_target_c(t):
    rt = t.get("returnType", {})
    # The enumerant `false` reads as the boolean.
    receiver = t.get("implicitReceiver", "trueWithClassReceiver")
    receiver = "false" if receiver is False else receiver
    return (target_c(t.get("target", {})), RECEIVERS.index(receiver),
            bool(t.get("implicitDunderCall", False)),
            cref_c(t["receiverClass"]) if "receiverClass" in t else None,
            bool(t.get("isClassMethod", False)), bool(t.get("isStaticMethod", False)),
            tuple(bool(rt.get(camel_back(k), False)) for k in SCALARS))


def call_target_j(t):
    rt = t.get("return_type", {})
    receiver = t.get("implicit_receiver")
    return (target_j(t["target"]), JSON_RECEIVERS.index(receiver) if receiver else 2,
            bool(t.get("implicit_dunder_call", False)),
            cref_j(t["receiver_class"]) if "receiver_class" in t else None,
            bool(t.get("is_class_method", False)), bool(t.get("is_static_method", False)),
            tuple(bool(rt.get(k, False)) for k in SCALARS))


def reason_c(u):
    if "true" in u:
        return next(r for r in REASONS if r[0].lower() + r[1:] == u["true"])
    return None


def reason_j(o):
    return o["unresolved"]["True"] if "unresolved" in o else None


def callees_c(c):
    return {
        "call": [call_target_c(t) for t in c.get("callTargets", [])],
        "init": [call_target_c(t) for t in c.get("initTargets", [])],
        "new": [call_target_c(t) for t in c.get("newTargets", [])],
        "hop": sorted((h.get("index", 0), [call_target_c(t) for t in h.get("callTargets", [])],
                       reason_c(h.get("unresolved", {}))) for h in c.get("higherOrderParameters", [])),
        "unresolved": reason_c(c.get("unresolved", {})),
    }


def callees_j(c):
    return {
        "call": [call_target_j(t) for t in c.get("call_targets", [])],
        "init": [call_target_j(t) for t in c.get("init_targets", [])],
        "new": [call_target_j(t) for t in c.get("new_targets", [])],
        "hop": sorted((h["index"], [call_target_j(t) for t in h["call_targets"]], reason_j(h))
                      for h in c.get("higher_order_parameters", {}).values()),
        "unresolved": reason_j(c),
    }


def expression_c(e):
    kind = next(iter(e))
    body = e[kind]
    if kind == "call":
        return ("Call", callees_c(body))
    if kind == "identifier":
        return ("Identifier", callees_c(body.get("ifCalled", {})),
                [(g.get("moduleId", 0), g["name"]) for g in body.get("globalTargets", [])],
                [(fref_c(c["outerFunction"]), c["name"]) for c in body.get("capturedVariables", [])])
    if kind == "attributeAccess":
        return ("AttributeAccess", callees_c(body.get("ifCalled", {})),
                [call_target_c(t) for t in body.get("propertySetters", [])],
                [call_target_c(t) for t in body.get("propertyGetters", [])],
                [(g.get("moduleId", 0), g["name"]) for g in body.get("globalTargets", [])],
                bool(body.get("isAttribute", False)))
    return (kind, [call_target_c(t) for t in body.get("targets", body.get("defineTargets", []))])


def expression_j(e):
    kind = next(iter(e))
    body = e[kind]
    if kind == "Call":
        return ("Call", callees_j(body))
    if kind == "Identifier":
        return ("Identifier", callees_j(body["if_called"]),
                [(g["module_id"], g["name"]) for g in body.get("global_targets", [])],
                [(fref_j(c["outer_function"]), c["name"]) for c in body["captured_variables"]])
    if kind == "AttributeAccess":
        return ("AttributeAccess", callees_j(body["if_called"]),
                [call_target_j(t) for t in body.get("property_setters", [])],
                [call_target_j(t) for t in body.get("property_getters", [])],
                [(g["module_id"], g["name"]) for g in body.get("global_targets", [])],
                bool(body.get("is_attribute", False)))
    return (kind[0].lower() + kind[1:], [call_target_j(t) for t in body.get("targets", body.get("define_targets", []))])


def header_c(m):
    sp = m.get("sourcePath", {})
    kind = sp.get("kind", "fileSystem")
    return (m.get("moduleId", 0), m.get("moduleName"), kind[0].upper() + kind[1:], sp.get("path"))


def header_j(m):
    kind = next(iter(m["source_path"]))
    return (m["module_id"], m["module_name"], kind, m["source_path"][kind])


def compare_definitions(c, j, check):
    check("header", header_c(c), header_j(j))
    fc = {f["functionId"]: function_c(f) for f in c.get("functionDefinitions", [])}
    fj = {k: function_j(v) for k, v in j["function_definitions"].items()}
    check("function ids", sorted(fc), sorted(fj))
    for k in fc:
        if k in fj:
            check("function " + k, fc[k], fj[k])
    cc = {str(x.get("classId", 0)): class_c(x) for x in c.get("classDefinitions", [])}
    cj = {k: class_j(v) for k, v in j["class_definitions"].items()}
    check("class ids", sorted(cc), sorted(cj))
    for k in cc:
        if k in cj:
            check("class " + k, cc[k], cj[k])
    gc = {g["name"]: (ctype_c(g["type"]) if "type" in g else None, loc(g["location"]))
          for g in c.get("globalVariables", [])}
    gj = {k: (ctype_j(v["type"]) if "type" in v else None, v["location"])
          for k, v in j["global_variables"].items()}
    check("global variables", gc, gj)


def compare_types(c, j, check):
    check("header", header_c(c), header_j(j))
    tc = {f["functionId"]: ([ctype_c(t) for t in f.get("typeTable", [])],
                            sorted((loc(l["location"]), l.get("typeIndex", 0)) for l in f.get("locations", [])))
          for f in c.get("functions", [])}
    tj = {k: ([ctype_j(t) for t in v["type_table"]], sorted(v["locations"].items()))
          for k, v in j["functions"].items()}
    check("type-of-expression functions", sorted(tc), sorted(tj))
    for k in tc:
        if k in tj:
            check("types of " + k, tc[k], tj[k])


def compare_call_graphs(c, j, check):
    check("header", header_c(c), header_j(j))
    gc = {g["functionId"]: {e["expressionIdentifier"]: expression_c(e["callees"])
                            for e in g.get("expressions", [])} for g in c.get("callGraphs", [])}
    gj = {k: {ek: expression_j(ev) for ek, ev in v.items()} for k, v in j["call_graphs"].items()}
    check("call-graph functions", sorted(gc), sorted(gj))
    for k in gc:
        if k in gj:
            check("call graph keys of " + k, sorted(gc[k]), sorted(gj[k]))
            for e in gc[k]:
                if e in gj[k]:
                    check("callees of %s %s" % (k, e), gc[k][e], gj[k][e])


def run_report(torvane, project, out, fmt):
    cmd = [torvane, "check", "--report-corvik", out, "--report-corvik-format", fmt,
           "--output-format", "omit-errors", "--summary=none"]
    result = subprocess.run(cmd, cwd=project, capture_output=True)
    if result.returncode not in (0, 1):
        sys.stderr.write(result.stderr.decode())
        raise SystemExit("torvane check failed with status %d" % result.returncode)


def main():
    torvane, schema, project = sys.argv[1:4]
    passed = failed = 0

    def check(what, got, want):
        nonlocal passed, failed
        if got == want:
            passed += 1
        else:
            failed += 1
            if isinstance(got, list) and isinstance(want, list) and len(got) + len(want) > 20:
                # Long lists: only what one side has and the other lacks.
                only_c = [x for x in got if x not in want]
                only_j = [x for x in want if x not in got]
                print("MISMATCH %s:\n  only in capnp: %r\n  only in json:  %r"
                      % (what, only_c[:20], only_j[:20]))
            else:
                print("MISMATCH %s:\n  capnp: %r\n  json:  %r" % (what, got, want))

    with tempfile.TemporaryDirectory() as tmp:
        json_dir, capnp_dir = os.path.join(tmp, "json"), os.path.join(tmp, "capnp")
        run_report(torvane, project, json_dir, "json")
        run_report(torvane, project, capnp_dir, "capnp")
        roots = {"definitions": ("Definitions", compare_definitions),
                 "type_of_expressions": ("TypeOfExpressions", compare_types),
                 "call_graphs": ("CallGraphs", compare_call_graphs)}
        for kind, (root, compare) in roots.items():
            names = sorted(os.listdir(os.path.join(capnp_dir, kind)))
            check(kind + " file count", len(names), len(os.listdir(os.path.join(json_dir, kind))))
            messages = decode_all(schema, root, [os.path.join(capnp_dir, kind, n) for n in names])
            for name, decoded in zip(names, messages):
                stem = name[:-len(".capnp.bin")]
                with open(os.path.join(json_dir, kind, stem + ".json"), encoding="utf-8") as f:
                    compare(decoded, json.load(f), lambda w, g, e: check("%s/%s: %s" % (kind, stem, w), g, e))
        decoded = decode(schema, "ProjectFile", os.path.join(capnp_dir, "torvane.corvik.capnp.bin"))
        with open(os.path.join(json_dir, "torvane.corvik.json"), encoding="utf-8") as f:
            project_json = json.load(f)

        def strip_ext(name, ext):
            return name[:-len(ext)] if name.endswith(ext) else name

        mc = sorted((m.get("moduleId", 0), m.get("moduleName"), strip_ext(m.get("infoFilename", ""), ".capnp.bin"))
                    for m in decoded.get("modules", []))
        mj = sorted((m["module_id"], m["module_name"], strip_ext(m["info_filename"] or "", ".json"))
                    for m in project_json["modules"].values())
        check("project modules", mc, mj)
        errors = decode(schema, "TypeErrors", os.path.join(capnp_dir, "errors.capnp.bin"))
        with open(os.path.join(json_dir, "errors.json"), encoding="utf-8") as f:
            errors_json = json.load(f)
        check("errors", [(e["moduleName"], loc(e["location"]), e["kind"], e["message"]) for e in errors.get("errors", [])],
              [(e["module_name"], e["location"], e["kind"], e["message"]) for e in errors_json["errors"]])
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
