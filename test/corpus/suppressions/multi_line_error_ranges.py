# A suppression comment on any line that an error's range covers silences it: the comment of a
# call broken over lines usually stands after the closing bracket. A comment on a line the
# error does not reach leaves it shown.
def pair(x: int, y: int) -> int:
    return x + y


total: int = pair(
    1,
)  # type: ignore

also: int = pair(
    1,  # torvane: ignore
)

first: int = pair(  # type: ignore
    1,
)

# A comment naming another kind suppresses nothing.
# E: Missing argument `y` in function `pair`
other_code: int = pair(
    1,
)  # torvane: ignore[bad-return]
# E: Missing argument `y` in function `pair`
shown: int = pair(
    1,
)
# The argument's error covers its own line only.
wrong = pair(
    "a",  # E: Argument `Literal['a']` is not assignable to parameter `x` with type `int`
    2,
)  # type: ignore
