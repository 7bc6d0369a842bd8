import os

# type: ignore

x: int = ""  # E: `Literal['']` is not assignable to variable `x` with type `int`
path: int = os.sep  # type: ignore
