# type: ignore
x: int = ""
# A type-ignore comment with code right below it suppresses the errors of that line alone.
y: int = ""  # E: `Literal['']` is not assignable to variable `y` with type `int`
