#@ action: Convert to explicit imports from `pkg`
# --- pkg/__init__.py
from . import «»*
print(a)
a = 1
# === after pkg/__init__.py
from . import a
print(a)
a = 1
