#@ action: Remove unused import: `sys`
import os, «sys»
print(os.sep)
# === after
import os
print(os.sep)
