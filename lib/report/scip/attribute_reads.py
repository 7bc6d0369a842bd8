"""Which reads of `self.<name>` in a tree of Python files have a SCIP occurrence at the
attribute's name. Usage: attribute_reads.py [--all] OCCURRENCES_JSON ROOT [LIMIT_PERCENT]

OCCURRENCES_JSON is what reader/occurrences.cjs prints; ROOT is the directory the index's
relative paths start from. With --all, every attribute read counts, whatever its receiver.
Prints the counts; with LIMIT_PERCENT, exits 1 when more than that share of the reads has no
occurrence, naming the first few."""
import ast
import json
import os
import sys


def utf16_column(line: bytes, byte_col: int) -> int:
    return len(line[:byte_col].decode("utf-8", "replace").encode("utf-16-le")) // 2


def self_reads(path, every):
    with open(path, "rb") as f:
        data = f.read()
    try:
        tree = ast.parse(data)
    except (SyntaxError, ValueError):
        return []
    lines = data.split(b"\n")
    out = []
    for node in ast.walk(tree):
        if isinstance(node, ast.Attribute) and isinstance(node.ctx, ast.Load) and (
                every or isinstance(node.value, ast.Name) and node.value.id == "self"):
            line = node.end_lineno - 1
            end = utf16_column(lines[line], node.end_col_offset)
            out.append((line, end - len(node.attr.encode("utf-16-le")) // 2, end, node.attr))
    return out


def main():
    args = sys.argv[1:]
    every = args[:1] == ["--all"]
    if every:
        args = args[1:]
    occurrences = json.load(open(args[0], encoding="utf-8"))
    root = args[1]
    limit = float(args[2]) if len(args) > 2 else None
    total, missing = 0, []
    for rel, occs in sorted(occurrences.items()):
        at = {(o[0], o[1], o[3]) for o in occs if o[0] == o[2]}
        for line, start, end, name in self_reads(os.path.join(root, rel), every):
            total += 1
            if (line, start, end) not in at:
                missing.append(f"{rel}:{line + 1}:{start + 1} .{name}")
    what = "attribute reads" if every else "reads of self.<name>"
    print(f"{total} {what}, {total - len(missing)} with an occurrence")
    if limit is not None and len(missing) * 100 > limit * max(total, 1):
        for m in missing[:20]:
            print("no occurrence:", m, file=sys.stderr)
        sys.exit(1)


main()
