#!/usr/bin/env python3
"""Cross-checks the version gating of ast_dump with CPython's own `feature_version` gates.

For each construct that CPython 3.11 gates by `ast.parse(..., feature_version=(3, m))`, the
target one minor version below the construct's introduction must be refused by both, and the
target at it accepted by both. Constructs newer than the oracle itself must be rejected by
CPython outright, refused by ast_dump for a target one minor version below their
introduction and accepted for their own.
"""

import argparse
import ast
import os
import subprocess
import sys
import tempfile

CASES = [
    ("named expression", "(x := 1)\n", 8),
    ("positional-only parameter", "def f(a, /): pass\n", 8),
    ("self-documenting f-string", "f'{x=}'\n", 8),
    ("parenthesized context managers", "with (a as b, c):\n    pass\n", 9),
    ("match statement", "match x:\n    case 1:\n        pass\n", 10),
    ("except*", "try:\n    pass\nexcept* E:\n    pass\n", 11),
    ("async comprehension", "async def f():\n    return [x async for x in y]\n", 6),
]

NEWER = [
    ("enclosing quote in a replacement field", "f'{'a'}'\n", 12),
    ("backslash in a replacement field", "f'{\"\\\\n\".join(x)}'\n", 12),
    ("comment in a replacement field", "f\"\"\"{x # note\n}\"\"\"\n", 12),
    ("line break in a single-quoted replacement field", "f'{x\n}'\n", 12),
    ("whitespace after a conversion", "f'{a!r }'\n", 12),
    ("whitespace after a conversion, before a spec", "f'{a!r :>3}'\n", 12),
    ("field nested three levels deep", "f'{x:{y:{z}}}'\n", 12),
    ("type parameter list", "def f[T](): pass\n", 12),
    ("type statement", "type X = int\n", 12),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ast-dump", required=True)
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, code, minor in CASES:
            path = os.path.join(tmp, "case.py")
            with open(path, "w") as fh:
                fh.write(code)
            for m, accepted in ((minor - 1, False), (minor, True)):
                try:
                    ast.parse(code, feature_version=(3, m))
                    cpython = True
                except SyntaxError:
                    cpython = False
                run = subprocess.run([args.ast_dump, "--python-version", "3.%d" % m, path],
                                     capture_output=True)
                ours = run.returncode == 0
                if cpython != accepted or ours != accepted:
                    failures.append("%s on 3.%d: expected %s, CPython %s, ast_dump %s %s" %
                                    (name, m, accepted, cpython, ours,
                                     run.stderr.decode(errors="replace").strip()))
        for name, code, minor in NEWER:
            path = os.path.join(tmp, "case.py")
            with open(path, "w") as fh:
                fh.write(code)
            try:
                ast.parse(code)
                failures.append("%s: CPython %s accepts it" % (name, sys.version.split()[0]))
            except SyntaxError:
                pass
            for m, accepted in ((minor - 1, False), (minor, True)):
                run = subprocess.run([args.ast_dump, "--python-version", "3.%d" % m, path],
                                     capture_output=True)
                if (run.returncode == 0) != accepted:
                    failures.append("%s on 3.%d: expected %s, ast_dump %s" %
                                    (name, m, accepted,
                                     run.stderr.decode(errors="replace").strip()))
    for f in failures:
        print(f)
    print("%d constructs, %d failures" % (len(CASES) + len(NEWER), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
