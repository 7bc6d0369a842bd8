# A literal format specification is checked against the type of the formatted value.


def specs(n: int, s: str, c: complex, f: float) -> None:
    a = f"{n:,d}"
    b = f"{n:,x}"  # E: Comma grouping is not allowed for binary, octal or hexadecimal presentations
    d = f"{n:_x}"
    e = f"{s:>10}"
    g = f"{s:+}"  # E: Invalid format specification `+` for type `str`: Numeric format flags
    h = f"{n:.2f}"
    i = f"{n:.2d}"  # E: Precision is not allowed for integer presentations
    j = f"{n:.2}"  # E: Precision is not allowed for integer presentations
    k = f"{f:.,f}"
    m = f"{n:.}"  # E: Unrecognized format specification `.`
    o = f"{c:010}"  # E: Zero padding and `=` alignment are not allowed for complex numbers
    p = f"{c:>10}"
    q = f"{s:d}"  # E: (expression has type `str`, placeholder has type `int`)
    r = f"{n!s:>5}"


class Plain:
    pass


class Custom:
    def __format__(self, spec: str) -> str:
        return ""


def objects(p: Plain, c: Custom) -> None:
    a = f"{c:anything}"
    b = f"{p:>3}"  # E: The type `Plain` doesn't support format specifiers
