#!/usr/bin/env python3
"""Lists functions of a source tree with their local variables, for the rename test.

Usage: function_locals.py ROOT COUNT

Prints one JSON array: about COUNT functions spread evenly over the `def`s of the `.py` files
under ROOT (in path order), each with the file (relative to ROOT), its name and line, and its locals as Python's
own symbol tables see them (parameters included): the name and the editor position (0-based
line, UTF-16 column) of its first binding in the function's own scope. Locals whose binding
has no position in the syntax tree (import aliases, `except` names, pattern captures) are left
out, and so are functions without any.
"""

import ast
import re
import json
import os
import symtable
import sys


DEF = re.compile(r"^[ \t]*(?:async[ \t]+)?def[ \t]", re.M)


def utf16_column(line_text, byte_column):
    prefix = line_text.encode("utf-8")[:byte_column].decode("utf-8", errors="replace")
    return len(prefix.encode("utf-16-le")) // 2


class OwnScope(ast.NodeVisitor):
    """The first position of each name bound in one function's own scope."""

    def __init__(self, lines):
        self.lines = lines
        self.first = {}

    def note(self, name, lineno, col):
        if name not in self.first:
            text = self.lines[lineno - 1]
            self.first[name] = (lineno - 1, utf16_column(text, col))

    def parameters(self, args):
        for a in args.posonlyargs + args.args + args.kwonlyargs:
            self.note(a.arg, a.lineno, a.col_offset)
        for a in (args.vararg, args.kwarg):
            if a is not None:
                self.note(a.arg, a.lineno, a.col_offset)

    def visit_Name(self, node):
        if isinstance(node.ctx, (ast.Store, ast.Del)):
            self.note(node.id, node.lineno, node.col_offset)

    def nested_def(self, node, keyword):
        # The name of a nested def or class binds here; its body is another scope.
        for d in node.decorator_list:
            self.visit(d)
        line = self.lines[node.lineno - 1].encode("utf-8")
        at = line.find(keyword.encode("utf-8") + b" ", node.col_offset)
        if at >= 0:
            name_at = line.find(node.name.encode("utf-8"), at + len(keyword))
            if name_at >= 0:
                self.note(node.name, node.lineno, name_at)

    def visit_FunctionDef(self, node):
        self.nested_def(node, "def")
        for default in node.args.defaults + [d for d in node.args.kw_defaults if d]:
            self.visit(default)

    visit_AsyncFunctionDef = visit_FunctionDef

    def visit_ClassDef(self, node):
        self.nested_def(node, "class")
        for base in node.bases:
            self.visit(base)

    def visit_Lambda(self, node):
        for default in node.args.defaults + [d for d in node.args.kw_defaults if d]:
            self.visit(default)

    def comprehension(self, node):
        # Only the first iterable is read here; an assignment expression inside binds here.
        self.visit(node.generators[0].iter)
        for sub in ast.walk(node):
            if isinstance(sub, ast.NamedExpr) and isinstance(sub.target, ast.Name):
                self.note(sub.target.id, sub.target.lineno, sub.target.col_offset)

    visit_ListComp = comprehension
    visit_SetComp = comprehension
    visit_DictComp = comprehension
    visit_GeneratorExp = comprehension


def functions_of(table):
    for child in table.get_children():
        if child.get_type() == "function":
            yield child
        yield from functions_of(child)


def defs_by_line(tree):
    out = {}
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            out.setdefault((node.name, node.lineno), node)
    return out


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    files = []
    for directory, subdirs, names in os.walk(root):
        subdirs.sort()
        subdirs[:] = [d for d in subdirs if d != "__pycache__"]
        files += [os.path.join(directory, n) for n in sorted(names) if n.endswith(".py")]
    files.sort()
    # Spread the picks over every `def` of the tree, then read only the files that hold one.
    sources = {}
    defs = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            sources[path] = f.read()
        defs += [(path, i) for i in range(len(DEF.findall(sources[path])))]
    step = max(1, len(defs) // max(1, count))
    wanted = {}
    for path, i in defs[::step][:count]:
        wanted.setdefault(path, set()).add(i)
    functions = []
    for path, indices in wanted.items():
        source = sources[path]
        try:
            tree = ast.parse(source)
            table = symtable.symtable(source, path, "exec")
        except SyntaxError:
            continue
        lines = source.split("\n")
        nodes = defs_by_line(tree)
        tables = {(fn.get_name(), fn.get_lineno()): fn for fn in functions_of(table)}
        in_order = sorted(nodes.items(), key=lambda kv: kv[0][1])
        for i, (key, node) in enumerate(in_order):
            fn = tables.get(key)
            if i not in indices or fn is None:
                continue
            scope = OwnScope(lines)
            scope.parameters(node.args)
            for stmt in node.body:
                scope.visit(stmt)
            names = [s.get_name() for s in fn.get_symbols() if s.is_local() and not s.is_global()]
            local = [
                {"name": n, "line": scope.first[n][0], "character": scope.first[n][1]}
                for n in names
                if n in scope.first
            ]
            if local:
                functions.append(
                    {
                        "file": os.path.relpath(path, root),
                        "function": fn.get_name(),
                        "line": node.lineno - 1,
                        "locals": sorted(local, key=lambda v: (v["line"], v["character"])),
                    }
                )
    json.dump(functions, sys.stdout)


if __name__ == "__main__":
    main()
