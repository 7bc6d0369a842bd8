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


class WithFormat:
    def __format__(self, spec: str) -> str:
        return spec

    def own(self) -> None:
        # `self` is checked as its class, whose `__format__` takes any specification.
        a = f"{self:anything}"


class WithoutFormat:
    def own(self) -> None:
        a = f"{self:>4}"  # E: The type `Self@WithoutFormat` doesn't support format specifiers


class Loop1(Loop2):  # E: creates a cycle
    pass


class Loop2(Loop1):  # E: creates a cycle
    pass


def unknown_ancestry(x: Loop1, n: int, w: int) -> None:
    # No linearization: which `__format__` applies is unknown, so nothing is checked.
    a = f"{x:>4}"
    # A specification with a nested field is not checked; the nested value is still inferred.
    b = f"{n:{w}x,}"
    c = f"{n:{undefined}}"  # E: Could not find name `undefined`
    d = f"{n:.,d}"  # E: Precision is not allowed for integer presentations
    e = f"{n:zd}"  # E: Negative zero coercion is not allowed for integer presentations
    g = f"{n:#c}"  # E: Sign and alternate form are not allowed with the `c` presentation
    h = f"{n:_n}"  # E: Grouping is not allowed with the `c` or `n` presentation
