#@ action: Add `# torvane: ignore[bad-assignment]`
def f() -> None:
    x: int = «"a"»  # torvane: ignore[bad-return]
# === after
def f() -> None:
    x: int = "a"  # torvane: ignore[bad-assignment, bad-return]
