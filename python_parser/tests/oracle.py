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

Speed: ast_dump and token_dump each run once per shard (--batch), and CPython's tree is first
printed the way ast_dump prints trees (`canonical_dump`): when the two texts are equal, the trees
agree and the slow evaluation and walk are skipped. Any difference in the texts (ast_dump writes
large integers as they are written in the source, for example) falls back to the full comparison,
so the fast path never decides a mismatch.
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



_ESC = {ord("\\"): "\\\\", ord("'"): "\\'", ord("\n"): "\\n", ord("\r"): "\\r", ord("\t"): "\\t"}
for _c in list(range(0x20)) + [0x7f]:
    _ESC.setdefault(_c, "\\x%02x" % _c)
_SURROGATE = re.compile("[\ud800-\udfff]")


def py_str(s):
    s = s.translate(_ESC)
    if _SURROGATE.search(s):
        s = _SURROGATE.sub(lambda m: "\\u%04x" % ord(m.group()), s)
    return "'" + s + "'"


def py_bytes(b):
    out = []
    for c in b:
        if c == 0x5c:
            out.append("\\\\")
        elif c == 0x27:
            out.append("\\'")
        elif 0x20 <= c < 0x7f:
            out.append(chr(c))
        else:
            out.append("\\x%02x" % c)
    return "b'" + "".join(out) + "'"


def py_float(d):
    if d != d:
        return "nan"
    if d in (float("inf"), float("-inf")):
        return "1e999" if d > 0 else "-1e999"
    s = repr(d)
    return s


def py_value(v):
    if v is None or v is True or v is False or v is Ellipsis:
        return "..." if v is Ellipsis else repr(v)
    t = type(v)
    if t is str:
        return py_str(v)
    if t is bytes:
        return py_bytes(v)
    if t is int:
        return repr(v)
    if t is float:
        return py_float(v)
    if t is complex:
        return py_float(v.imag) + "j"
    return repr(v)


def _no_parameters(a):
    return (not a.posonlyargs and not a.args and a.vararg is None and not a.kwonlyargs
            and a.kwarg is None and not a.defaults)


def canonical_dump(node):
    """CPython's tree as ast_dump --no-fstring-positions prints it."""
    out = []
    ap = out.append

    def walk(n, inf):
        if isinstance(n, ast.AST):
            cls = type(n)
            ap(cls.__name__)
            ap("(")
            inner = inf or cls is ast.JoinedStr
            first = True
            for f in n._fields:
                v = getattr(n, f, None)
                if cls is ast.Constant and f == "kind" and v is None:
                    continue
                if cls is ast.Lambda and f == "args" and _no_parameters(v):
                    # A lambda without parameters has no parameter list to print from.
                    first = False
                    ap("args=arguments(posonlyargs=[], args=[], kwonlyargs=[], kw_defaults=[], "
                       "defaults=[])")
                    continue
                if not first:
                    ap(", ")
                first = False
                ap(f)
                ap("=")
                walk(v, inner)
            if not inf:
                for a in n._attributes:
                    v = getattr(n, a, None)
                    if v is None:
                        continue
                    if not first:
                        ap(", ")
                    first = False
                    ap(a)
                    ap("=")
                    ap(repr(v))
            ap(")")
        elif isinstance(n, list):
            ap("[")
            for i, x in enumerate(n):
                if i:
                    ap(", ")
                walk(x, inf)
            ap("]")
        else:
            ap(py_value(n))

    walk(node, False)
    return "".join(out)


POS = ("lineno", "col_offset", "end_lineno", "end_col_offset")


class Batch:
    """One ast_dump or token_dump process in --batch mode: a path in, (status, out, err) back."""

    def __init__(self, argv, streams):
        self.proc = subprocess.Popen(argv + ["--batch"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE)
        self.streams = streams

    def run(self, path):
        self.proc.stdin.write(path.encode("utf-8", "surrogateescape") + b"\n")
        self.proc.stdin.flush()
        header = self.proc.stdout.readline()
        if not header:
            raise RuntimeError("%s ended (exit %s)" % (self.proc.args[0], self.proc.wait()))
        fields = [int(x) for x in header.split()]
        status, sizes = fields[0], fields[1:1 + self.streams]
        parts = [self.proc.stdout.read(n) for n in sizes]
        return status, parts

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()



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
    _, (out,) = token_dump.run(path)
    ours = out.decode("utf-8").splitlines()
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
    counts = {"files": 0, "skipped": 0, "accepted": 0, "rejected": 0, "fast": 0}
    ast_dump_argv = [args.ast_dump, "--python-version", "3.11", "--no-fstring-positions"]
    ast_dump = Batch(ast_dump_argv, 2)
    token_dump = Batch([args.token_dump], 1) if args.token_dump else None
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
        try:
            returncode, (stdout, stderr) = ast_dump.run(path)
        except RuntimeError as e:
            problems.append("%s: ast_dump crashed: %s" % (path, e))
            ast_dump = Batch(ast_dump_argv, 2)
            continue
        if returncode not in (0, 1):
            problems.append("%s: ast_dump failed (exit %d)\n%s" %
                            (path, returncode, stderr.decode(errors="replace")[-2000:]))
            continue
        if theirs is None:
            counts["rejected"] += 1
            if returncode == 0:
                problems.append("%s: accepted, but CPython rejects it" % path)
            continue
        counts["accepted"] += 1
        if returncode != 0:
            problems.append("%s: rejected, but CPython accepts it:\n%s" %
                            (path, stderr.decode(errors="replace")[:2000]))
            continue
        text = stdout.decode("utf-8", "surrogatepass")
        if text == canonical_dump(theirs) + "\n":
            counts["fast"] += 1
            diff = None
        else:
            try:
                ours = load_ours(text)
            except Exception as e:  # noqa: BLE001 - any failure is a finding
                problems.append("%s: ast_dump output does not evaluate: %s" % (path, e))
                continue
            diff = compare(ours, theirs)
        if diff:
            kind, a, b, where = diff
            problems.append("%s: %s mismatch at %s\n  ours:   %s\n  CPython: %s" %
                            (path, kind, where, show(a), show(b)))
        if token_dump:
            tdiff = compare_tokens(token_dump, path, data)
            if tdiff:
                problems.append("%s: token mismatch: %s" % (path, tdiff))
    ast_dump.close()
    if token_dump:
        token_dump.close()
    elapsed = time.time() - started
    for p in problems:
        print(p)
        print()
    print("shard %d/%d: %d files (%d accepted, %d rejected by CPython, %d equal as text), "
          "%d skipped, %d mismatches, %.1fs" %
          (args.shard, args.shards, counts["files"], counts["accepted"], counts["rejected"],
           counts["fast"], counts["skipped"], len(problems), elapsed))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
