def f(x: int | str | None, y: list[int] | None) -> int:
    if x is None:
        return 0
    if isinstance(x, str):
        return len(x)
    if y and (n := len(y)) > 2:
        return n
    assert y is not None
    return x
