#@ action: Remove unused import: `Path`
import sys
if sys.version_info >= (3, 8):
    from pathlib import «Path»
else:
    pass
x = 1
# === after
import sys
if sys.version_info >= (3, 8):
    pass
else:
    pass
x = 1
