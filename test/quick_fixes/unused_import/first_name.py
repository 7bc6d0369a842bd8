#@ action: Remove unused import: `os`
import «os», sys
print(sys.argv)
# === after
import sys
print(sys.argv)
