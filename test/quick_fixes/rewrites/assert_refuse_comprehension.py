#@ refuse: Add `assert
def f(items: list[str | None]) -> list[str]:
    return [«o».upper() for o in items]
