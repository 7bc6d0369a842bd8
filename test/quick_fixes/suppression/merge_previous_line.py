#@ action: Add `# torvane: ignore[bad-assignment]`
def f() -> None:
	# torvane: ignore[bad-return]
	x: int = «"a"»
# === after
def f() -> None:
	# torvane: ignore[bad-assignment, bad-return]
	x: int = "a"
