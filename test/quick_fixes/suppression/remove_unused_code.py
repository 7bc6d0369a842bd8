#@ enable: unused-ignore
#@ action: Remove suppression comment
x = 1  # torvane: ignore[bad-return]«»
# === after
x = 1
