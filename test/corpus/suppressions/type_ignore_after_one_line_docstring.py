"""The same after a docstring of one line."""

# type: ignore

x: int = ""  # E: `Literal['']` is not assignable to variable `x` with type `int`
