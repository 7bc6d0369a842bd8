def comp(ys: list[int]) -> list[int]:
    return [y for y in ys if y]
