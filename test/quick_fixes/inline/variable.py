#@ action: Inline variable `total`
def f(a: int, b: int) -> None:
    «total» = a + b  # note
    print(total * 2)
# === after
def f(a: int, b: int) -> None:
    print((a + b) * 2)
