#!/usr/bin/env python3
"""ast_dump on input that nests without end, on a 2 MiB stack.

For every shape that deepens the tree (or the parser's recursion) a level per repetition:
  * repeated 100,000 times, ast_dump exits 1 with a "too deeply nested" error (no crash, no
    other exit status);
  * repeated until the tree is nearly as deep as the parser allows, it exits 0, and when
    CPython parses the same text the printed tree equals CPython's.
The printer recurses once per level, so the second case is its stack test.
"""

import argparse
import ast
import os
import re
import resource
import subprocess
import sys
import tempfile

# The parser's bound on tree depth (kMaxTreeDepth in parser.h).
MAX_TREE_DEPTH = 2000
STACK = 2 << 20


def shapes():
    """(name, make(n), levels per repetition, most repetitions accepted or 0)."""
    return [
        ("binary chain", lambda n: "x = " + "a+" * n + "1\n", 1, 0),
        ("attribute chain", lambda n: "x = a" + ".b" * n + "\n", 1, 0),
        ("subscript chain", lambda n: "x = a" + "[0]" * n + "\n", 1, 0),
        ("call chain", lambda n: "x = a" + "()" * n + "\n", 1, 0),
        ("elif chain", lambda n: "if a:\n    pass\n" + "elif a:\n    pass\n" * n, 1, 0),
        ("lambda", lambda n: "x = " + "lambda:" * n + "1\n", 1, 0),
        ("conditional", lambda n: "x = " + "a if b else " * n + "c\n", 1, 0),
        ("not", lambda n: "x = " + "not " * n + "a\n", 1, 0),
        ("unary minus", lambda n: "x = " + "-" * n + "a\n", 1, 0),
        ("power", lambda n: "x = a" + "**a" * n + "\n", 1, 0),
        ("lists", lambda n: "x = " + "[" * n + "]" * n + "\n", 1, 1000),
        ("value pattern", lambda n: "match x:\n    case a" + ".b" * n + ":\n        pass\n", 1, 0),
        ("decorator", lambda n: "@a" + ".b" * n + "\ndef f(): pass\n", 1, 0),
    ]


def small_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (STACK, STACK))


def run(ast_dump, text):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False, encoding="utf-8") as f:
        f.write(text)
        path = f.name
    try:
        return subprocess.run([ast_dump, path], capture_output=True, text=True,
                              preexec_fn=small_stack, timeout=120)
    finally:
        os.unlink(path)


def cpython_dump(text):
    # ast.dump recurses once per level in Python.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    try:
        return ast.dump(ast.parse(text), include_attributes=True)
    except (SyntaxError, RecursionError, MemoryError, ValueError):
        return None


def normalized(printed):
    """ast_dump's tree in ast.dump's text: optional fields that are None are left out (none of
    these shapes has a None constant or a bare `return`).

    (The printed tree nests too deep for eval(), which the oracle compares through.)"""
    return re.sub(r", (?!value=)[a-z_]+=None(?=[,)])", "", printed.strip())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ast-dump", required=True)
    args = parser.parse_args()
    failures = []
    compared = 0
    for name, make, levels, most in shapes():
        deep = run(args.ast_dump, make(100000))
        if deep.returncode != 1 or "too deeply nested" not in deep.stderr:
            failures.append(f"{name} x100000: exit {deep.returncode}, {deep.stderr[:200]!r}")
        n = (MAX_TREE_DEPTH - 20) // levels
        if most:
            n = min(n, most)
        text = make(n)
        near = run(args.ast_dump, text)
        if near.returncode != 0:
            failures.append(f"{name} x{n}: exit {near.returncode}, {near.stderr[:200]!r}")
            continue
        expected = cpython_dump(text)
        if expected is not None:
            compared += 1
            if normalized(near.stdout) != expected:
                failures.append(f"{name} x{n}: the printed tree differs from CPython's")
    for f in failures:
        print(f)
    print(f"{len(shapes())} shapes ({compared} compared with CPython), {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
