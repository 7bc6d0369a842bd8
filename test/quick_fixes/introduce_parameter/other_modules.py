#@ action: Introduce parameter `param`
# --- pkg/__init__.py
# --- pkg/core.py
def f(x: int) -> int:
    return «x * 2» + 1
# --- pkg/user.py
from pkg.core import f

y = f(3)
# === after pkg/core.py
def f(x: int, param) -> int:
    return param + 1
# === after pkg/user.py
from pkg.core import f

y = f(3, 3 * 2)
