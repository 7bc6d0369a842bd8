# A t-string where the target Python predates them is one syntax error, and what it
# interpolates is still checked.


def later_syntax(n: int) -> None:
    t"{n}"  # E: Cannot use t-strings on Python 3.12 (syntax was added in Python 3.14)
    t"{n + 'a'}"  # E: Cannot use t-strings on Python 3.12  # E: `+` is not supported between `int` and `Literal['a']`
