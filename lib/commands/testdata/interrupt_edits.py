#!/usr/bin/env python3
"""Interrupts `infer` and `suppress` at random points of a run over a copy of Django and checks
that every file is the original or the finished version and that no temporary file is left.

Usage: interrupt_edits.py TORVANE_BINARY [--full] [--runs N] [--seed S]

Without --full the project is a few of Django's packages (a short run for every CI pass); with
--full it is the whole package. The Django copied is Debian's (`import django`); without it the
test is skipped (exit 0 with a note).
"""

import argparse
import filecmp
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SHORT_PACKAGES = ["__init__.py", "utils", "dispatch", "template", "core"]


def django_source():
    try:
        out = subprocess.run(
            ["/usr/bin/python3", "-c", "import os, django; print(os.path.dirname(django.__file__))"],
            capture_output=True, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    return out.stdout.strip() or None


def copy_project(src, dest, full):
    os.makedirs(dest)
    target = os.path.join(dest, "django")
    if full:
        shutil.copytree(src, target, symlinks=True)
    else:
        os.makedirs(target)
        for name in SHORT_PACKAGES:
            path = os.path.join(src, name)
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(target, name), symlinks=True)
            else:
                shutil.copy2(path, target)
    with open(os.path.join(dest, "torvane.toml"), "w", encoding="utf-8") as f:
        f.write('preset = "default"\nproject-includes = ["django"]\n')


def files_of(root):
    """Every name under root (relative), with the kind of entry."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            if os.path.islink(full):
                out[rel] = "link"
            elif os.path.isdir(full):
                out[rel] = "dir"
            else:
                out[rel] = "file"
    return out


def restore(orig, work):
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(orig, work, symlinks=True)


def start(torvane, tool, cwd):
    # A shell's background job ignores SIGINT; the run gets the default handling back.
    def default_signals():
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGTERM, signal.SIG_DFL)

    return subprocess.Popen([torvane, tool], cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, preexec_fn=default_signals)


def finished_run(torvane, tool, work):
    began = time.monotonic()
    proc = start(torvane, tool, work)
    _, err = proc.communicate()
    if proc.returncode != 0:
        sys.exit(f"interrupt_edits: `{tool}` failed with {proc.returncode}:\n{err.decode(errors='replace')}")
    return time.monotonic() - began


def judge(orig, done, work, names):
    """The files that are neither original nor finished, and the names that are new."""
    torn = []
    for rel, kind in names.items():
        if kind != "file":
            continue
        path = os.path.join(work, rel)
        if not os.path.exists(path):
            torn.append(f"{rel} (missing)")
            continue
        if filecmp.cmp(path, os.path.join(orig, rel), shallow=False):
            continue
        if filecmp.cmp(path, os.path.join(done, rel), shallow=False):
            continue
        torn.append(rel)
    extra = sorted(set(files_of(work)) - set(names))
    return torn, extra


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("torvane")
    parser.add_argument("--full", action="store_true")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    torvane = os.path.realpath(args.torvane)
    src = django_source()
    if src is None:
        print("interrupt_edits: Django is not installed; skipped")
        return 0
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="torvane_interrupt_") as tmp:
        orig = os.path.join(tmp, "orig")
        copy_project(src, orig, args.full)
        names = files_of(orig)
        for tool in ("infer", "suppress"):
            done = os.path.join(tmp, f"done-{tool}")
            restore(orig, done)
            took = finished_run(torvane, tool, done)
            changed = sum(
                1 for rel, kind in names.items() if kind == "file" and
                not filecmp.cmp(os.path.join(orig, rel), os.path.join(done, rel), shallow=False))
            print(f"interrupt_edits: {tool}: {changed} files edited in {took:.1f} s (seed {seed})")
            work = os.path.join(tmp, "work")
            for run in range(args.runs):
                restore(orig, work)
                # Every other run is stopped near the end, where the files are written.
                delay = rng.uniform(0.05, took) if run % 4 < 2 else rng.uniform(0.8 * took, took)
                sig = signal.SIGINT if run % 2 else signal.SIGTERM
                proc = start(torvane, tool, work)
                time.sleep(delay)
                proc.send_signal(sig)
                proc.communicate()
                torn, extra = judge(orig, done, work, names)
                state = "finished" if proc.returncode == 0 else f"ended by {proc.returncode}"
                print(f"interrupt_edits: {tool}: {sig.name} after {delay:.2f} s, {state}: "
                      f"{len(torn)} torn, {len(extra)} left behind")
                for rel in torn[:10]:
                    print(f"  torn: {rel}")
                for rel in extra[:10]:
                    print(f"  left behind: {rel}")
                failures += bool(torn or extra)
            shutil.rmtree(done)
    print(f"interrupt_edits: {failures} failed run(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
