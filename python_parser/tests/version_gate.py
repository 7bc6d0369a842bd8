#!/usr/bin/env python3
"""Cross-checks the version gating of ast_dump with CPython's own `feature_version` gates.

For each construct that CPython 3.11 gates by `ast.parse(..., feature_version=(3, m))`, the
target one minor version below the construct's introduction must be refused by both, and the
target at it accepted by both.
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
    for f in failures:
        print(f)
    print("%d constructs, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
