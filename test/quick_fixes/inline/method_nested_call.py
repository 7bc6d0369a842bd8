#@ action: Inline call to `inc`
def inc(x: int) -> int:
    return x + 1
def twice(x: int) -> int:
    return x * 2
y = twice(«inc»(3))
# === after
def inc(x: int) -> int:
    return x + 1
def twice(x: int) -> int:
    return x * 2
y = twice((3 + 1))
