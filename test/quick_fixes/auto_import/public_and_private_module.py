#@ action: Insert import: `from pkg.tools import helper`
# --- main.py
x = «helper»()
# --- pkg/__init__.py
# --- pkg/tools.py
def helper() -> int:
    return 1
# --- pkg/_impl.py
def helper() -> int:
    return 1
# === after main.py
from pkg.tools import helper
x = helper()
