#@ action: Move `helper` to `pkg.b`
# --- pkg/__init__.py
# --- pkg/a.py
import os

def «helper»() -> int:
    return 1

x = helper()
# --- pkg/b.py
y = 2
# --- pkg/c.py
from pkg.a import helper, x as ex
z = helper() + ex
# === after pkg/a.py
from pkg.b import helper
import os


x = helper()
# === after pkg/b.py
y = 2
def helper() -> int:
    return 1
# === after pkg/c.py
from pkg.a import x as ex
from pkg.b import helper

z = helper() + ex
