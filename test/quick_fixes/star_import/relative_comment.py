#@ action: Convert to explicit imports from `pkg.utils`
# --- pkg/__init__.py
# --- pkg/utils.py
def a() -> int: ...
def b() -> int: ...
def c() -> int: ...
# --- pkg/mod.py
from .utils import «»*  # noqa
print(b(), a(), b())
# === after pkg/mod.py
from .utils import a, b # noqa
print(b(), a(), b())
