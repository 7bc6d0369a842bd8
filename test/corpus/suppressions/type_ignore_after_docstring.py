"""
A `# type: ignore` below the docstring is no longer at the top of the file: it silences
nothing here.
"""

# type: ignore

x: int = ""  # E: `Literal['']` is not assignable to variable `x` with type `int`
