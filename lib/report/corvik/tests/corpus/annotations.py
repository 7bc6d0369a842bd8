def typed(a: int | str = 1) -> int | str:
    b: list[int] = [a]
    return b[0]
