#@ action: Add `assert x is not None`
def f(x: str | None) -> str:
    return «x».upper()
# === after
def f(x: str | None) -> str:
    assert x is not None
    return x.upper()
