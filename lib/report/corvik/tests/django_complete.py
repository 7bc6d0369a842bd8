#!/usr/bin/env python3
"""Checks that the corvik report of Debian's Django is complete.

Usage: django_complete.py TORVANE [DJANGO_DIR]

Copies Django (default /usr/lib/python3/dist-packages/django) into a temporary project, runs
`torvane check --report-corvik` over it in JSON and checks that every module of the project
file that is not a namespace package has its three per-module files under the name the project
file gives, that every per-module file belongs to a module of the project file, and that each
file is one JSON object starting with the four header members. Prints "N passed, N failed".
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HEADER = ["format_version", "module_id", "module_name", "source_path"]


def main():
    torvane = sys.argv[1]
    django = sys.argv[2] if len(sys.argv) > 2 else "/usr/lib/python3/dist-packages/django"
    passed = failed = 0

    def check(what, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAILED %s %s" % (what, detail))

    with tempfile.TemporaryDirectory() as tmp:
        project = os.path.join(tmp, "proj")
        os.makedirs(project)
        shutil.copytree(django, os.path.join(project, "django"), symlinks=True)
        for root, dirs, files in os.walk(project):
            for name in files + dirs:
                path = os.path.join(root, name)
                if os.path.islink(path) and not os.path.exists(path):
                    os.remove(path)
        with open(os.path.join(project, "torvane.toml"), "w") as f:
            f.write("skip-interpreter-query = true\n")
        out = os.path.join(tmp, "report")
        result = subprocess.run([torvane, "--threads", "8", "check", "django", "--report-corvik", out,
                                 "--report-corvik-format", "json", "--output-format", "omit-errors",
                                 "--summary=none"], cwd=project, capture_output=True)
        check("check exit status", result.returncode in (0, 1), result.stderr.decode()[-2000:])
        with open(os.path.join(out, "torvane.corvik.json"), encoding="utf-8") as f:
            project_file = json.load(f)
        modules = project_file["modules"]
        check("django modules listed",
              sum(1 for m in modules.values() if m["module_name"].startswith("django")) > 500)
        expected = set()
        for module_id, m in modules.items():
            check("module id key", str(m["module_id"]) == module_id, module_id)
            name = m["info_filename"]
            if "Namespace" in m["source_path"]:
                check("namespace module has no files", name is None, m["module_name"])
                continue
            ascii_name = "".join(c for c in m["module_name"] if ord(c) < 128)[:220]
            check("file name rule", name == "%s:%s.json" % (ascii_name, module_id), name)
            expected.add(name)
        for kind in ("definitions", "type_of_expressions", "call_graphs"):
            present = set(os.listdir(os.path.join(out, kind)))
            missing = expected - present
            extra = present - expected
            check("%s files for every module" % kind, not missing, sorted(missing)[:5])
            check("%s files only for listed modules" % kind, not extra, sorted(extra)[:5])
            for name in sorted(present & expected):
                with open(os.path.join(out, kind, name), encoding="utf-8") as f:
                    text = f.read()
                ok = "\n" not in text and list(json.loads(text))[:4] == HEADER
                if not ok:
                    check("%s/%s is one compact object with the header" % (kind, name), False)
            passed += 1
        with open(os.path.join(out, "errors.json"), encoding="utf-8") as f:
            check("errors file", json.load(f)["format_version"] == 1)
        for stubs in ("typeshed", "typeshed_third_party", "third_party"):
            check("%s copied" % stubs, os.path.isdir(os.path.join(out, stubs)))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
