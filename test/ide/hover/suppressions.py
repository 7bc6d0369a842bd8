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
# Two errors on the line: both are listed, one item each.
def one(a: int) -> int: ...
t: str = one("e")  # type: ignore
#                    ^ hover: **Suppressed Errors**\n\n- `bad-assignment`: `int` is not assignable to variable `t` with type `str`\n
#                    ^ hover: - `bad-argument-type`: Argument `Literal['e']`
# A code in brackets that the error has lists that error.
s: str = 1  # type: ignore[bad-assignment]
#             ^ hover: **Suppressed Error**\n\n`bad-assignment`
