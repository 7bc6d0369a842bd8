x: int = "a"  # type: ignore
#               ^ hover: **Suppressed Error**
#               ^ hover: bad-assignment
#         ^ hover: Literal['a']
# torvane: ignore[bad-assignment]
y: int = "b"
#^ hover: (variable) y: int
w: str = 2  # mypy: ignore
#            ^ hover: **No errors suppressed by this ignore**
# A code the line's errors do not have suppresses none of them.
z: int = "d"  # torvane: ignore[bad-return]
#               ^ hover: **No errors suppressed by this ignore**
# An error over several lines is listed for a comment on any of them.
u: int = str(
    1  # type: ignore
    #    ^ hover: **Suppressed Error**\n\n`bad-assignment`
)
