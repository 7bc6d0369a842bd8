# The standard classes keep the bases their stubs import: `str` and `list` are no `Any`, so
# they accept only their own values; everything is an `object`.
x: int = "a"  # E: `Literal['a']` is not assignable to variable `x` with type `int`
a: str = 1  # E: `Literal[1]` is not assignable to variable `a` with type `str`


def f(l: list[int]) -> None: ...


f(1)  # E: Argument `Literal[1]` is not assignable to parameter `l` with type `list[int]`
ok: object = "a"
