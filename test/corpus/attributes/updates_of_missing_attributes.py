# `x.a += v` reads `x.a` and writes it back: when the read finds no attribute, the write is the
# same mistake and is not reported again.
class Counter:
    __slots__ = ("count",)

    def __init__(self) -> None:
        self.count = 0

    def bump(self) -> None:
        self.count += 1
        self.missing += 1  # E: Object of class `Counter` has no attribute `missing`


class Plain:
    total: int = 0

    def bump(self) -> None:
        self.missing += 1  # E: Object of class `Plain` has no attribute `missing`
        self.total += 1


class Other:
    total: str = ""


def update(p: Plain, u: Plain | Other) -> None:
    p.other -= 1  # E: Object of class `Plain` has no attribute `other`
    u.missing += 1  # E: Object of type `Other | Plain` has no attribute `missing`
    # The read succeeds: what fails is the operation.
    p.total += "s"  # E: `+=` is not supported between `int` and `Literal['s']`
