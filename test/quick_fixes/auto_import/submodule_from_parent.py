#@ action: Insert import: `from pkg import tools`
# --- main.py
x = «tools».helper()
# --- pkg/__init__.py
# --- pkg/tools.py
def helper() -> int:
    return 1
# === after main.py
from pkg import tools
x = tools.helper()
