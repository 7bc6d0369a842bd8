#@ action: Move `helper` to `pkg.b`
# --- pkg/__init__.py
# --- pkg/a.py
def «helper»() -> int:
    return 1
# --- pkg/b.py
y = 2
# --- pkg/c.py
from .a import helper as h0
import pkg.a
z = h0() + pkg.a.helper()
# --- pkg/d.py
from pkg.b import helper
from pkg.a import helper
w = helper()
# === after pkg/a.py
from pkg.b import helper
# === after pkg/b.py
y = 2
def helper() -> int:
    return 1
# === after pkg/c.py
from .a import helper as h0
import pkg.a
z = h0() + pkg.a.helper()
# === after pkg/d.py
from pkg.b import helper

w = helper()
