#@ refuse: Move `x` to `pkg.b`
# --- pkg/__init__.py
# --- pkg/a.py
«x» = y = 1
# --- pkg/b.py
z = 2
