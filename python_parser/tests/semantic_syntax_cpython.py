#!/usr/bin/env python3
"""CPython's verdict on the semantic syntax cases.

Reads testdata/semantic_syntax_cases.txt (the table semantic_syntax_test.cpp checks our
errors against) and compiles every case with CPython: a case that expects errors must be
rejected on the line of its first mark with a message containing its `C:` text; a case that
expects none must compile. Cases marked `!cpython skip` are left out.
"""

import argparse
import os
import sys

OPEN, CLOSE = "\u00ab", "\u00bb"


def parse_table(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("### "):
                cases.append({"title": line[4:], "line": number, "source": "", "marks": [],
                              "errors": 0, "cpython": None, "skip": False})
                continue
            if not cases:
                continue
            case = cases[-1]
            if line.startswith("E: "):
                case["errors"] += 1
            elif line.startswith("C: "):
                case["cpython"] = line[3:]
            elif line.startswith("!"):
                case["skip"] = case["skip"] or line.strip() == "!cpython skip"
            else:
                if OPEN in line:
                    offset = len(case["source"]) + line.index(OPEN)
                    case["marks"].append(case["source"][:offset].count("\n") + 1)
                case["source"] += line.replace(OPEN, "").replace(CLOSE, "") + "\n"
    for case in cases:
        case["source"] = case["source"].rstrip("\n") + "\n"
    return cases


def check(case):
    """Returns a problem description, or None when CPython agrees."""
    try:
        compile(case["source"], "<case>", "exec")
        error = None
    except SyntaxError as e:
        error = e
    if case["errors"] == 0:
        if error is not None:
            return f"CPython rejects it: line {error.lineno}: {error.msg}"
        return None
    if case["cpython"] is None:
        return "expects errors but has no C: line (add one, or !cpython skip)"
    if error is None:
        return "CPython accepts it"
    if case["cpython"] not in error.msg:
        return f"CPython says {error.msg!r}, expected {case['cpython']!r}"
    if error.lineno != case["marks"][0]:
        return f"CPython reports line {error.lineno}, the first mark is on line {case['marks'][0]}"
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--table",
                        default=os.path.join(here, "..", "testdata", "semantic_syntax_cases.txt"))
    args = parser.parse_args()
    cases = parse_table(args.table)
    failures = 0
    compared = 0
    for case in cases:
        if case["skip"]:
            continue
        compared += 1
        problem = check(case)
        if problem:
            failures += 1
            print(f"line {case['line']}: {case['title']}: {problem}")
    print(f"{compared} cases compared with CPython {sys.version.split()[0]}, "
          f"{len(cases) - compared} skipped, {failures} disagreements")
    return 1 if failures or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
