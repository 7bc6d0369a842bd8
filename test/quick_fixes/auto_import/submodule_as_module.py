#@ action: Insert import: `import pkg.tools`
# --- main.py
x = «tools».helper()
# --- pkg/__init__.py
# --- pkg/tools.py
def helper() -> int:
    return 1
# === after main.py
import pkg.tools
x = tools.helper()
