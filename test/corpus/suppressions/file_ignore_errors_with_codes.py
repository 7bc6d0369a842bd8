# torvane: ignore-errors[bad-return]

# A file-level directive with codes silences only errors of those kinds.


def f() -> str:
    return 1


x: int = ""  # E: `Literal['']` is not assignable to variable `x` with type `int`
