x: int = "a"  # type: ignore
#               ^ hover: **Suppressed Error**
#               ^ hover: bad-assignment
#         ^ hover: Literal['a']
# torvane: ignore[bad-assignment]
y: int = "b"
#^ hover: (variable) y: int
w: str = 2  # mypy: ignore
#            ^ hover: **No errors suppressed by this ignore**
