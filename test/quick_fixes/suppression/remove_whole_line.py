#@ enable: unused-ignore
#@ action: Remove suppression comment
# torvane: ignore[bad-return]«»
x = 1
# === after
x = 1
