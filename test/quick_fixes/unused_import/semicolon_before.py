#@ action: Remove unused import: `os`
x = 1; import «os»
# === after
x = 1
