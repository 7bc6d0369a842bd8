#@ action: Add `# torvane: ignore[bad-assignment]`
y = 1  # torvane: ignore[bad-return]
x: int = «"a"»
# === after
y = 1  # torvane: ignore[bad-return]
# torvane: ignore[bad-assignment]
x: int = "a"
