#@ action: Remove unused import: `os`
import «os»  # a comment
x = 1
# === after
x = 1
