#@ refuse: Move `a` to `pkg.b`
# --- pkg/__init__.py
# --- pkg/a.py
«a», b = 1, 2
# --- pkg/b.py
z = 2
