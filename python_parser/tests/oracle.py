#!/usr/bin/env python3
"""Compares ast_dump with CPython's own parser over the local standard library.

For every .py file (UTF-8, no other coding cookie) of the standard libraries installed here,
in the shard given by --shard K --shards N:
  * both must accept it, or both reject it (ast_dump exits 1 with errors on stderr);
  * when both accept it, the tree ast_dump prints (an expression over the names of the `ast`
    module) must equal CPython's: first the structure, then the positions of every node
    outside f-strings (CPython 3.11's positions inside f-strings are not reliable).

Tolerated: identifiers are compared after NFKC (CPython normalises them, ast_dump prints the
normalised form too). String values are compared exactly, lone surrogates included.

Besides the standard library, the files of tests/oracle_fixtures/ are compared in every run
(shard 0): cases the standard library lacks, such as string literals spanning lines of a file
with CRLF line endings.

Exit status 0 when everything agrees; otherwise the differences are printed, each with the
smallest differing subtrees.
"""

import argparse
import ast
import codecs
import os
import re
import subprocess
import sys
import sysconfig
import time
import tokenize
import io

SKIP_DIRS = {"site-packages", "dist-packages", "__pycache__"}
COOKIE = re.compile(rb"^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)")
BLANK = re.compile(rb"^[ \t\f]*(?:[#\r\n]|$)")


def stdlib_roots():
    roots = []
    for r in ["/usr/lib/python3.11", sysconfig.get_paths()["stdlib"]]:
        r = os.path.realpath(r)
        if os.path.isdir(r) and r not in roots:
            roots.append(r)
    return roots


def corpus():
    files = []
    for root in stdlib_roots():
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
            for f in sorted(filenames):
                if f.endswith(".py"):
                    files.append(os.path.join(dirpath, f))
    return sorted(set(files))


def usable(data):
    """UTF-8 text without a coding cookie naming another encoding."""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        return False
    lines = data.split(b"\n", 2)[:2]
    for i, line in enumerate(lines):
        m = COOKIE.match(line)
        if m:
            try:
                return codecs.lookup(m.group(1).decode("ascii")).name == "utf-8"
            except (LookupError, UnicodeDecodeError):
                return False
        if i == 0 and not BLANK.match(line):
            break
    return True


TOKEN = re.compile(
    r"""\s*(?:(?P<name>[A-Za-z_][A-Za-z0-9_]*)(?=\s*[(=]|\s*$|\s*[,)\]])"""
    r"""|(?P<ellipsis>\.\.\.)|(?P<punct>[()\[\],=])|(?P<lit>b?'(?:[^'\\]|\\.)*'|[-+]?[0-9][0-9a-zA-Z_.+\-]*j?))""",
    re.S,
)


def slow_eval(text):
    """Evaluates ast_dump output without Python's compiler (no nesting limits)."""
    ns = vars(ast)
    stack = [[None, [], {}, None]]  # [callable, args, kwargs, pending keyword]
    lists = []
    pos = 0
    n = len(text)
    values = []

    def push_value(v):
        top = stack[-1]
        if top[3] is not None:
            top[2][top[3]] = v
            top[3] = None
        else:
            top[1].append(v)

    while pos < n:
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip() == "":
                break
            raise ValueError("cannot read ast_dump output at %d: %r" % (pos, text[pos:pos + 40]))
        pos = m.end()
        if m.group("name"):
            name = m.group("name")
            rest = text[pos:].lstrip()
            if rest.startswith("="):
                stack[-1][3] = name
                pos = text.index("=", pos) + 1
            elif rest.startswith("("):
                pos = text.index("(", pos) + 1
                stack.append([ns[name], [], {}, None])
            else:
                push_value({"None": None, "True": True, "False": False, "Ellipsis": Ellipsis}[name])
        elif m.group("ellipsis"):
            push_value(...)
        elif m.group("punct"):
            p = m.group("punct")
            if p == "[":
                stack.append([list, [], {}, None])
            elif p == "]":
                frame = stack.pop()
                push_value(frame[1])
            elif p == ")":
                frame = stack.pop()
                push_value(frame[0](*frame[1], **frame[2]))
        else:
            push_value(ast.literal_eval(m.group("lit")))
    return stack[0][1][0]


def load_ours(text):
    try:
        return eval(text, vars(ast))
    except (SyntaxError, RecursionError, MemoryError):
        return slow_eval(text)


POS = ("lineno", "col_offset", "end_lineno", "end_col_offset")


def compare(ours, theirs):
    """Returns (kind, our subtree, their subtree, path) of the first difference, or None.

    kind is "structure" or "position"; structure is checked over the whole tree first."""
    # Structure.
    stack = [(ours, theirs, "Module")]
    while stack:
        a, b, path = stack.pop()
        if isinstance(b, ast.AST):
            if type(a) is not type(b):
                return ("structure", a, b, path)
            for f in b._fields:
                stack.append((getattr(a, f, None), getattr(b, f, None), path + "." + f))
        elif isinstance(b, list):
            if not isinstance(a, list) or len(a) != len(b):
                return ("structure", a, b, path)
            for i in range(len(b) - 1, -1, -1):
                stack.append((a[i], b[i], "%s[%d]" % (path, i)))
        else:
            if type(a) is not type(b) or (a != b and not (a != a and b != b)):
                return ("structure", a, b, path)
    # Positions, outside f-strings.
    stack = [(ours, theirs, "Module", False)]
    while stack:
        a, b, path, in_fstring = stack.pop()
        if isinstance(b, ast.AST):
            inner = in_fstring or isinstance(b, ast.JoinedStr)
            if not in_fstring and "lineno" in b._attributes:
                pa = tuple(getattr(a, k, None) for k in POS)
                pb = tuple(getattr(b, k, None) for k in POS)
                if pa != pb:
                    return ("position", a, b, path)
            for f in b._fields:
                stack.append((getattr(a, f), getattr(b, f), path + "." + f, inner))
        elif isinstance(b, list):
            for i in range(len(b) - 1, -1, -1):
                stack.append((a[i], b[i], "%s[%d]" % (path, i), in_fstring))
    return None


NON_WORD = re.compile(r"(?!\t)\W")
TOKEN_TYPES = {tokenize.NAME: "NAME", tokenize.NUMBER: "NUMBER", tokenize.STRING: "STRING",
               tokenize.COMMENT: "COMMENT", tokenize.OP: "OP"}


def cpython_tokens(text):
    out = []
    for tok in tokenize.generate_tokens(io.StringIO(text).readline):
        cat = TOKEN_TYPES.get(tok.type)
        if cat:
            s = tok.string.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
            out.append(cat + "\t" + s)
    return out


def compare_tokens(token_dump, path, data):
    run = subprocess.run([token_dump, path], capture_output=True)
    ours = run.stdout.decode("utf-8").splitlines()
    # The tokenize module reads names with a regular expression (`\\w`), which misses some
    # identifier characters its C tokenizer accepts (variation selectors): drop those.
    ours = [NON_WORD.sub("", t) if t.startswith("NAME\t") else t for t in ours]
    text = data.decode("utf-8")
    if text.startswith("\ufeff"):
        text = text[1:]
    theirs = cpython_tokens(text)
    if ours == theirs:
        return None
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return "token %d: ours %r, tokenize %r" % (i, a, b)
    return "token count: ours %d, tokenize %d" % (len(ours), len(theirs))


def show(node):
    if isinstance(node, ast.AST):
        text = ast.dump(node, include_attributes=True)
    else:
        text = repr(node)
    return text if len(text) < 1500 else text[:1500] + "..."


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ast-dump", required=True)
    ap.add_argument("--token-dump")
    ap.add_argument("--shard", type=int, default=0)
    ap.add_argument("--shards", type=int, default=1)
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()
    sys.setrecursionlimit(20000)

    files = args.files or corpus()
    files = [f for i, f in enumerate(files) if i % args.shards == args.shard]
    if not args.files and args.shard == 0:
        here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "oracle_fixtures")
        files += sorted(os.path.join(here, f) for f in os.listdir(here) if f.endswith(".py"))
    counts = {"files": 0, "skipped": 0, "accepted": 0, "rejected": 0}
    problems = []
    started = time.time()
    for path in files:
        with open(path, "rb") as fh:
            data = fh.read()
        if not usable(data):
            counts["skipped"] += 1
            continue
        counts["files"] += 1
        try:
            theirs = ast.parse(data, path)
        except (SyntaxError, ValueError):
            theirs = None
        run = subprocess.run([args.ast_dump, "--python-version", "3.11", path],
                             capture_output=True)
        if run.returncode not in (0, 1):
            problems.append("%s: ast_dump crashed (exit %d)\n%s" %
                            (path, run.returncode, run.stderr.decode(errors="replace")[-2000:]))
            continue
        if theirs is None:
            counts["rejected"] += 1
            if run.returncode == 0:
                problems.append("%s: accepted, but CPython rejects it" % path)
            continue
        counts["accepted"] += 1
        if run.returncode != 0:
            problems.append("%s: rejected, but CPython accepts it:\n%s" %
                            (path, run.stderr.decode(errors="replace")[:2000]))
            continue
        try:
            ours = load_ours(run.stdout.decode("utf-8"))
        except Exception as e:  # noqa: BLE001 - any failure is a finding
            problems.append("%s: ast_dump output does not evaluate: %s" % (path, e))
            continue
        diff = compare(ours, theirs)
        if diff:
            kind, a, b, where = diff
            problems.append("%s: %s mismatch at %s\n  ours:   %s\n  CPython: %s" %
                            (path, kind, where, show(a), show(b)))
        if args.token_dump:
            tdiff = compare_tokens(args.token_dump, path, data)
            if tdiff:
                problems.append("%s: token mismatch: %s" % (path, tdiff))
    elapsed = time.time() - started
    for p in problems:
        print(p)
        print()
    print("shard %d/%d: %d files (%d accepted, %d rejected by CPython), %d skipped, "
          "%d mismatches, %.1fs" % (args.shard, args.shards, counts["files"], counts["accepted"],
                                    counts["rejected"], counts["skipped"], len(problems), elapsed))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
