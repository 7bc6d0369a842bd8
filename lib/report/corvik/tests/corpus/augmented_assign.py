class Acc:
    def __iadd__(self, other: int) -> "Acc":
        return self


class Plain:
    def __add__(self, other: int) -> "Plain":
        return self


class Neither:
    pass


class Right:
    def __radd__(self, other: Neither) -> Neither:
        return other


def update(a: Acc, p: Plain, n: Neither, r: Right) -> None:
    a += 1
    p += 1
    n += r
