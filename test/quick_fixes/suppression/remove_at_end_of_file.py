#@ enable: unused-ignore
#@ no-final-newline
#@ action: Remove suppression comment
x = 1
# torvane: ignore[bad-return]«»
# === after
x = 1