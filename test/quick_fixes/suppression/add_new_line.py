#@ action: Add `# torvane: ignore[bad-assignment]`
def f() -> None:
    x: int = «"a"»
# === after
def f() -> None:
    # torvane: ignore[bad-assignment]
    x: int = "a"
