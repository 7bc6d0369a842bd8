#@ action: Remove unused import: `os`
import «os»; x = 1
# === after
x = 1
