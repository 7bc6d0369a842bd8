#@ action: Inline parameter `b`
# --- pkg/__init__.py
# --- pkg/core.py
def f(a: int, «b»: int) -> int:
    return a + b
y = f(1, 2)
# --- pkg/user.py
import pkg.core
from pkg.core import y
# === after pkg/core.py
def f(a: int) -> int:
    return a + 2
y = f(1)
