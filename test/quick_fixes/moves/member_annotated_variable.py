#@ action: Move `v` to `pkg.b`
# --- pkg/__init__.py
# --- pkg/a.py
«v»: int = 1
w = v
# --- pkg/b.py
z = 2
# === after pkg/a.py
from pkg.b import v
w = v
# === after pkg/b.py
z = 2
v: int = 1
