x: int = 1

# After code, a file-level directive of this checker's own is inert, and says so.
# torvane: ignore-errors  # E: has no effect here
# torvane: ignore-errors[bad-assignment]  # E: a file-level suppression must appear before any code
y: int = ""  # E: `Literal['']` is not assignable to variable `y` with type `int`

# Other forms are not file-level directives, so nothing is reported for them.
# type: ignore-errors
# torvane: ignore-errorsx
z = 1  # torvane: ignore-errors
text = """
# torvane: ignore-errors
"""
