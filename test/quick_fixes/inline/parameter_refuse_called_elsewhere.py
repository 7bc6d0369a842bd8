#@ refuse: Inline parameter
# --- pkg/__init__.py
# --- pkg/core.py
def f(a: int, «b»: int) -> int:
    return a + b
y = f(1, 2)
# --- pkg/user.py
from pkg.core import f

z = f(3, 4)
