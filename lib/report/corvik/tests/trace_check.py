#!/usr/bin/env python3
"""Checks the call-graph trace lines: a `corvik_dump()` call in a body turns them on for that
body, and without it nothing is traced.

Usage: trace_check.py TORVANE
"""

import os
import subprocess
import sys
import tempfile

# Each case: a module, the lines its run must log (in this order, others may come between),
# lines it must not log, and optionally other modules of the project by file name.
CASES = [
    ("no_marker",
     "def g(x: int) -> int:\n    return x + 1\n\n\ndef f() -> int:\n    return g(1)\n",
     [],
     ["Resolving callees", "Nothing to resolve", "Resolved name"]),
    ("dispatch",
     "def g(x: int) -> int:\n    return x\n\n\n"
     "def f(xs: list[int]) -> object:\n"
     "    corvik_dump()\n"
     "    a = xs[0:1]\n"
     "    b = [v for v in xs] + [1]\n"
     "    return f\"{a}\" in \"s\", {v for v in xs}, {v: v for v in xs}, (v for v in xs), g\n",
     ["Resolving callees for call `corvik_dump()`",
      "Nothing to resolve in expression `corvik_dump`",
      "Resolving callees for subscript `xs[0:1]`",
      "Resolving callees for slice `0:1`",
      "Resolving callees for bin op `[v for v in xs] + [1]`",
      "Resolving callees for list comp `[v for v in xs]`",
      "Resolving callees for compare `f\"{a}\" in \"s\"`",
      "Resolving callees for fstring `f\"{a}\"`",
      "Resolving callees for set comp `{v for v in xs}`",
      "Resolving callees for dict comp `{v: v for v in xs}`",
      "Resolving callees for generator `(v for v in xs)`",
      "Resolving callees for name `g`",
      "Resolved name `g` into `IdentifierCallees {",
      "function_name: \"g\""],
     []),
    ("attribute",
     "class C:\n    def m(self) -> None: ...\n\n\n"
     "def f(c: C) -> None:\n"
     "    corvik_dump()\n"
     "    c.m()\n"
     "    h = c.m\n",
     ["Nothing to resolve in expression `c.m`",
      "Resolving callees for attribute `c.m`",
      "Resolved attribute `c.m` into `AttributeAccessCallees {",
      "function_name: \"m\""],
     []),
    # Go-to definitions of names and attributes, each call's callees, the property getter a
    # read runs, and the callees that resolve to nothing.
    ("resolution",
     "class C:\n"
     "    @property\n"
     "    def p(self) -> int:\n"
     "        return 1\n\n"
     "    def m(self) -> None: ...\n\n\n"
     "def g(x: int) -> int:\n    return x\n\n\n"
     "def f(c: C, o: None) -> None:\n"
     "    corvik_dump()\n"
     "    g(1)\n"
     "    c.m()\n"
     "    y = c.p\n"
     "    c.absent()\n"
     "    o()\n",
     ["Resolved call `g` with arguments `(1)` into `CallCallees {",
      "function_name: \"g\"",
      "Found go-to definition FindDefinitionItem(module=m, range=",
      "metadata=Variable(Some(Function))) for name `g`",
      "Resolved call `c.m` into `CallCallees {",
      "function_name: \"m\"",
      "metadata=Attribute) for attribute access `c.m`",
      "metadata=Variable(Some(Parameter))) for name `c`",
      "metadata=Attribute) for attribute access `c.p`",
      "Found property getter for attribute at ",
      "function_name: \"p\" }",
      "No go-to definitions for attribute access `c.absent`",
      "Empty torvane target `None` for `o`",
      "Resolved call `o` with arguments `()` into `CallCallees {"],
     []),
    ("unresolved",
     "from typing import Callable\n\n\n"
     "class C:\n    pass\n\n\n"
     "def f(c: C) -> None:\n"
     "    corvik_dump()\n"
     "    h = c\n"
     "    missing()\n",
     ["Cannot find call targets for method `__call__` in class `m.C`",
      "No go-to definitions for name `missing`"],
     []),
    # A GraphQL root decorator on a resolver: the field decorator it announces, looked for on
    # the class it returns; both references as multi-line records.
    ("graphql",
     "from test import decorator_1, decorator_2\n\n\n"
     "class R:\n    @decorator_2\n    def a(self) -> int:\n        return 1\n\n\n"
     "@decorator_1\ndef resolver() -> R:\n    corvik_dump()\n    return R()\n",
     ["Function has graphql decorator `GraphQLDecoratorRef {\n    module: \"test\",\n"
      "    name: \"decorator_1\",\n}`. We will look for decorator `GraphQLDecoratorRef {\n"
      "    module: \"test\",\n    name: \"decorator_2\",\n}` on the return class",
      "Found function with graphql decorator `GraphQLDecoratorRef {\n    module: \"test\",\n"
      "    name: \"decorator_2\",\n}` and a return expression with (inner) class `R`"],
     [],
     {"test.py": "def decorator_1(f):\n    return f\n\n\ndef decorator_2(f):\n    return f\n"}),
    # A function passed as an argument is resolved as if called, with no argument list.
    ("higher_order",
     "def g(x: int) -> int:\n    return x\n\n\n"
     "def apply(h, v: int) -> int:\n    return h(v)\n\n\n"
     "def f() -> int:\n"
     "    corvik_dump()\n"
     "    return apply(g, 1)\n",
     ["Resolved call `apply` with arguments `(g, 1)` into `CallCallees {",
      "Resolving callees for higher order parameter `g`",
      "Resolved call `g` with arguments `Option::None` into `CallCallees {",
      "function_name: \"g\""],
     []),
    # The marker turns the trace on for its own body only.
    ("other_body",
     "def f() -> int:\n    corvik_dump()\n    return 1\n\n\ndef g(x: int) -> int:\n    return x\n",
     [],
     ["Resolving callees for name `x`"]),
]


def main():
    torvane = sys.argv[1]
    failures = []
    for name, source, want, unwanted, *more in CASES:
        others = more[0] if more else {}
        with tempfile.TemporaryDirectory() as tmp:
            project = os.path.join(tmp, "project")
            os.makedirs(project)
            with open(os.path.join(project, "torvane.toml"), "w") as f:
                f.write('project-includes = ["*.py"]\npython-version = "3.12"\n')
            with open(os.path.join(project, "m.py"), "w") as f:
                f.write(source)
            for other, text in others.items():
                with open(os.path.join(project, other), "w") as f:
                    f.write(text)
            env = dict(os.environ)
            env.pop("CORVIK_DUMP", None)
            env.pop("CORVIK_DUMP_CALL_GRAPH", None)
            run = subprocess.run(
                [torvane, "check", "--report-corvik", os.path.join(tmp, "out"),
                 "--report-corvik-format", "json"],
                cwd=project, env=env, capture_output=True, text=True)
            if run.returncode not in (0, 1):
                failures.append("%s: the run ended with %d: %s" % (name, run.returncode,
                                                                    run.stderr[-400:]))
                continue
            log = run.stdout + run.stderr
            at = 0
            for line in want:
                found = log.find(line, at)
                if found < 0:
                    failures.append("%s: no trace line %r (in order)" % (name, line))
                    break
                at = found + len(line)
            for line in unwanted:
                if line in log:
                    failures.append("%s: unexpected trace line %r" % (name, line))
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (len(CASES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
