#!/usr/bin/env python3
"""Lists places of a source tree to rename, of every kind of symbol, for the rename test.

Usage: symbol_samples.py ROOT COUNT

Prints one JSON array of about COUNT places of each kind, spread evenly over the `.py` files
under ROOT (in path order): keyword arguments of calls, methods, attributes set through `self`,
classes, and module-level names that another module of the tree imports by name. Each place is
the kind, the file (relative to ROOT), the name and the editor position (0-based line, UTF-16
column) of the name there.
"""

import ast
import json
import os
import sys

KINDS = ("keyword", "method", "self_attribute", "class", "module_name")


def utf16_column(line_text, byte_column):
    prefix = line_text.encode("utf-8")[:byte_column].decode("utf-8", errors="replace")
    return len(prefix.encode("utf-16-le")) // 2


def name_after(lines, lineno, col, keyword, name):
    """The byte column of `name` after `keyword` on a line (a def's or class's name)."""
    line = lines[lineno - 1].encode("utf-8")
    at = line.find(keyword.encode("utf-8") + b" ", col)
    if at < 0:
        return None
    found = line.find(name.encode("utf-8"), at + len(keyword))
    return found if found >= 0 else None


def module_name(rel):
    parts = rel[: -len(".py")].split(os.sep)
    if parts[-1] == "__init__":
        parts.pop()
    return ".".join(parts)


class Collector(ast.NodeVisitor):
    def __init__(self, rel, lines):
        self.rel = rel
        self.lines = lines
        self.out = {kind: [] for kind in KINDS}
        self.classes = []

    def place(self, kind, name, lineno, byte_col):
        text = self.lines[lineno - 1]
        self.out[kind].append(
            {"kind": kind, "file": self.rel, "name": name, "line": lineno - 1,
             "character": utf16_column(text, byte_col)})

    def visit_ClassDef(self, node):
        col = name_after(self.lines, node.lineno, node.col_offset, "class", node.name)
        if col is not None:
            self.place("class", node.name, node.lineno, col)
        self.classes.append(node)
        for stmt in node.body:
            if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef)):
                dunder = stmt.name.startswith("__") and stmt.name.endswith("__")
                mangled = stmt.name.startswith("__") and not dunder
                if not dunder and not mangled:
                    keyword = "def"
                    col = name_after(self.lines, stmt.lineno, stmt.col_offset, keyword, stmt.name)
                    if col is not None:
                        self.place("method", stmt.name, stmt.lineno, col)
        self.generic_visit(node)
        self.classes.pop()

    def visit_FunctionDef(self, node):
        if self.classes and node in self.classes[-1].body and node.args.args:
            receiver = node.args.args[0].arg
            for sub in ast.walk(node):
                targets = []
                if isinstance(sub, ast.Assign):
                    targets = sub.targets
                elif isinstance(sub, (ast.AnnAssign, ast.AugAssign)):
                    targets = [sub.target]
                for t in targets:
                    if (isinstance(t, ast.Attribute) and isinstance(t.value, ast.Name)
                            and t.value.id == receiver and receiver == "self"
                            and not t.attr.startswith("__")):
                        # The attribute's name ends where the target ends.
                        if t.end_lineno == t.lineno:
                            self.place("self_attribute", t.attr, t.lineno,
                                       t.end_col_offset - len(t.attr.encode("utf-8")))
        self.generic_visit(node)

    visit_AsyncFunctionDef = visit_FunctionDef

    def visit_Call(self, node):
        for kw in node.keywords:
            if kw.arg is None:
                continue
            # The keyword's name stands at the start of the keyword node.
            line = self.lines[kw.lineno - 1].encode("utf-8")
            if line[kw.col_offset:kw.col_offset + len(kw.arg.encode("utf-8"))] == kw.arg.encode("utf-8"):
                self.place("keyword", kw.arg, kw.lineno, kw.col_offset)
        self.generic_visit(node)


def top_level_names(tree, lines):
    """Names bound at the top of a module by def, class or a plain assignment, with places."""
    out = {}
    for stmt in tree.body:
        if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            keyword = "class" if isinstance(stmt, ast.ClassDef) else "def"
            col = name_after(lines, stmt.lineno, stmt.col_offset, keyword, stmt.name)
            if col is not None:
                out.setdefault(stmt.name, (stmt.lineno, col))
        elif isinstance(stmt, ast.Assign):
            for t in stmt.targets:
                if isinstance(t, ast.Name):
                    out.setdefault(t.id, (t.lineno, t.col_offset))
    return out


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d != "__pycache__")
        for f in sorted(filenames):
            if f.endswith(".py"):
                files.append(os.path.relpath(os.path.join(dirpath, f), root))
    files.sort()
    by_kind = {kind: [] for kind in KINDS}
    tops = {}
    imported = set()
    package = os.path.basename(os.path.normpath(root))
    for rel in files:
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            text = f.read()
        try:
            tree = ast.parse(text)
        except SyntaxError:
            continue
        lines = text.split("\n")
        c = Collector(rel, lines)
        c.visit(tree)
        for kind in KINDS:
            by_kind[kind].extend(c.out[kind])
        this = module_name(os.path.join(package, rel))
        tops[this] = (rel, lines, top_level_names(tree, lines))
        # The package a relative import counts from: the module's own for a package.
        parts = this.split(".")
        if not rel.endswith("__init__.py"):
            parts.pop()
        for node in ast.walk(tree):
            if not isinstance(node, ast.ImportFrom):
                continue
            if node.level == 0:
                target = node.module
            elif node.level - 1 <= len(parts):
                base = parts[: len(parts) - (node.level - 1)]
                target = ".".join(base + ([node.module] if node.module else []))
            else:
                continue
            for alias in node.names:
                imported.add((target, alias.name))
    for module, (rel, lines, names) in tops.items():
        for name, (lineno, col) in names.items():
            if (module, name) in imported and not name.startswith("__"):
                by_kind["module_name"].append(
                    {"kind": "module_name", "file": rel, "name": name, "line": lineno - 1,
                     "character": utf16_column(lines[lineno - 1], col)})
    by_kind["module_name"].sort(key=lambda p: (p["file"], p["line"]))
    picked = []
    for kind in KINDS:
        places = by_kind[kind]
        if not places:
            continue
        step = max(1, len(places) // count)
        picked.extend(places[::step][:count])
    json.dump(picked, sys.stdout)


if __name__ == "__main__":
    main()
